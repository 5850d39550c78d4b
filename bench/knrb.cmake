kit_add_bench(knrb_bench ${CMAKE_CURRENT_SOURCE_DIR}/knrb_bench.cpp LIBS knrb)

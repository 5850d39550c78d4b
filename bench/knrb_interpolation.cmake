kit_add_bench(knrb_interpolation_bench ${CMAKE_CURRENT_SOURCE_DIR}/knrb_interpolation_bench.cpp LIBS knrb)

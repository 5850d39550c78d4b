kit_add_bench(ol_bench ${CMAKE_CURRENT_SOURCE_DIR}/ol_bench.cpp LIBS kvf)

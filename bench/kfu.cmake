kit_add_bench(kfu_bench ${CMAKE_CURRENT_SOURCE_DIR}/kfu_bench.cpp LIBS kfu)

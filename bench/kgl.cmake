kit_add_bench(kgl_bench ${CMAKE_CURRENT_SOURCE_DIR}/kgl_bench.cpp LIBS kgl kot)

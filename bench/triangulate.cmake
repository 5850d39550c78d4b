kit_add_bench(triangulate_bench ${CMAKE_CURRENT_SOURCE_DIR}/triangulate_bench.cpp LIBS rk_geometry kot)

kit_add_bench(hull_bench ${CMAKE_CURRENT_SOURCE_DIR}/hull_bench.cpp LIBS kot)

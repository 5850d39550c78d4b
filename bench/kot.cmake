kit_add_bench(kot_bench ${CMAKE_CURRENT_SOURCE_DIR}/kot_bench.cpp LIBS kot)

kit_add_bench(qxg_bench ${CMAKE_CURRENT_SOURCE_DIR}/qxg_bench.cpp LIBS kvf)

kit_add_bench(kpg_pool_bench ${CMAKE_CURRENT_SOURCE_DIR}/kpg_pool_bench.cpp LIBS kpg)

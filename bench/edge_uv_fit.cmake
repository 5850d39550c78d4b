kit_add_bench(edge_uv_fit_bench ${CMAKE_CURRENT_SOURCE_DIR}/edge_uv_fit_bench.cpp LIBS rk_repair gco_fixtures)

kit_add_bench(gco_file_bench ${CMAKE_CURRENT_SOURCE_DIR}/gco_file_bench.cpp LIBS rk_model)

kit_add_bench(face_data_bench ${CMAKE_CURRENT_SOURCE_DIR}/face_data_bench.cpp LIBS rk_facetter gco_fixtures)

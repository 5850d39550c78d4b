kit_add_bench(face_widths_bench ${CMAKE_CURRENT_SOURCE_DIR}/face_widths_bench.cpp LIBS rk_repair gco_fixtures)

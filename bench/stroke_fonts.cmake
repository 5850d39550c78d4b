kit_add_bench(stroke_fonts_bench ${CMAKE_CURRENT_SOURCE_DIR}/stroke_fonts_bench.cpp LIBS rk_annotation)

kit_add_bench(loop_prep_bench ${CMAKE_CURRENT_SOURCE_DIR}/loop_prep_bench.cpp LIBS kgl kgl_fixtures)

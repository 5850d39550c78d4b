kit_add_bench(pmi_stroke_bench ${CMAKE_CURRENT_SOURCE_DIR}/pmi_stroke_bench.cpp LIBS rk_annotation rk_repair gco_fixtures)
# The stroke fonts the build writes into bin/data/stroked_data.
target_compile_definitions(pmi_stroke_bench PRIVATE KIT_BINARY_DIR="${PROJECT_BINARY_DIR}")

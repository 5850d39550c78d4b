# The fixture models' conversion beside OpenCASCADE's meshing of the same
# models (Debian's libocct packages, found by tools/ with the fixture
# builder), built where the fixture builder is.
if(TARGET occt_models AND TARGET quenby_qx AND KIT_OCCT_TKMesh)
  kit_add_bench(real_models_bench ${CMAKE_CURRENT_SOURCE_DIR}/real_models_bench.cpp
                LIBS rk_writer rk_shell rk_model kvf occt_entities ${KIT_OCCT_TKMesh})
  target_compile_definitions(real_models_bench PRIVATE
    KIT_BENCH_OCCT_MODELS="$<TARGET_FILE:occt_models>"
    KIT_BENCH_QUENBY_QX="$<TARGET_FILE:quenby_qx>"
    KIT_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KIT_BENCH_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(real_models_bench occt_models quenby_qx occt_step_reader)
endif()

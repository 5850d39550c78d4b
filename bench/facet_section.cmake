# The facetter's facet section of the fixture models beside OpenCASCADE's
# BRepMesh at the same chord deviation (Debian's libocct packages), built
# where the fixture builder and the kernel's meshing are found.
find_path(KIT_OCCT_FACET_MESH_INCLUDE_DIR BRepMesh_IncrementalMesh.hxx PATH_SUFFIXES opencascade)
set(kit_occt_facet_mesh_libraries)
foreach(lib TKMesh TKTopAlgo TKGeomAlgo TKBRep TKG2d TKGeomBase TKG3d TKMath TKernel)
  find_library(KIT_OCCT_FACET_MESH_${lib} ${lib})
  list(APPEND kit_occt_facet_mesh_libraries ${KIT_OCCT_FACET_MESH_${lib}})
endforeach()
if(TARGET occt_models AND KIT_OCCT_FACET_MESH_INCLUDE_DIR
   AND NOT kit_occt_facet_mesh_libraries MATCHES "NOTFOUND")
  kit_add_bench(facet_section_bench ${CMAKE_CURRENT_SOURCE_DIR}/facet_section_bench.cpp
                LIBS rk_facetter ${kit_occt_facet_mesh_libraries})
  target_include_directories(facet_section_bench SYSTEM PRIVATE ${KIT_OCCT_FACET_MESH_INCLUDE_DIR})
  find_path(KIT_OCCT_ALIASED_ARRAY NCollection_AliasedArray.hxx PATH_SUFFIXES opencascade)
  if(NOT KIT_OCCT_ALIASED_ARRAY)
    target_include_directories(facet_section_bench SYSTEM PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/occt_compat)
  endif()
  target_compile_definitions(facet_section_bench PRIVATE
    KIT_BENCH_OCCT_MODELS="$<TARGET_FILE:occt_models>"
    KIT_BENCH_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(facet_section_bench occt_models)
endif()

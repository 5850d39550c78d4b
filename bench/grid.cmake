kit_add_bench(grid_bench ${CMAKE_CURRENT_SOURCE_DIR}/grid_bench.cpp LIBS kgl kot knrb kgl_fixtures)
# The same faces through OpenCASCADE's BRepMesh (Debian's libocct packages),
# built only where its headers and the libraries used here are installed.
find_path(KIT_OCCT_MESH_INCLUDE_DIR BRepMesh_IncrementalMesh.hxx PATH_SUFFIXES opencascade)
set(kit_occt_mesh_libraries)
foreach(lib TKMesh TKTopAlgo TKGeomAlgo TKBRep TKG2d TKGeomBase TKG3d TKMath TKernel)
  find_library(KIT_OCCT_MESH_${lib} ${lib})
  list(APPEND kit_occt_mesh_libraries ${KIT_OCCT_MESH_${lib}})
endforeach()
if(KIT_OCCT_MESH_INCLUDE_DIR AND NOT kit_occt_mesh_libraries MATCHES "NOTFOUND")
  target_compile_definitions(grid_bench PRIVATE KIT_BENCH_OCCT)
  target_include_directories(grid_bench SYSTEM PRIVATE ${KIT_OCCT_MESH_INCLUDE_DIR})
  target_link_libraries(grid_bench PRIVATE ${kit_occt_mesh_libraries})
  # Debian's 7.6 headers name a header they do not ship: our stand-in.
  find_path(KIT_OCCT_ALIASED_ARRAY NCollection_AliasedArray.hxx PATH_SUFFIXES opencascade)
  if(NOT KIT_OCCT_ALIASED_ARRAY)
    target_include_directories(grid_bench SYSTEM PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/occt_compat)
  endif()
endif()

kit_add_bench(projection_bench ${CMAKE_CURRENT_SOURCE_DIR}/projection_bench.cpp
              LIBS rk_repair gco_fixtures)
# OpenCASCADE's projections of the same entities (Debian's libocct packages),
# built in only where its headers and the libraries used here are installed.
find_path(KIT_OCCT_PROJECT_BENCH_INCLUDE_DIR GeomAPI_ProjectPointOnSurf.hxx
          PATH_SUFFIXES opencascade)
set(kit_occt_project_bench_libraries)
foreach(lib TKGeomAlgo TKGeomBase TKG3d TKG2d TKMath TKernel)
  find_library(KIT_OCCT_PROJECT_BENCH_${lib} ${lib})
  list(APPEND kit_occt_project_bench_libraries ${KIT_OCCT_PROJECT_BENCH_${lib}})
endforeach()
if(KIT_OCCT_PROJECT_BENCH_INCLUDE_DIR AND NOT kit_occt_project_bench_libraries MATCHES "NOTFOUND")
  target_compile_definitions(projection_bench PRIVATE KIT_BENCH_OCCT)
  target_include_directories(projection_bench SYSTEM PRIVATE ${KIT_OCCT_PROJECT_BENCH_INCLUDE_DIR})
  target_link_libraries(projection_bench PRIVATE ${kit_occt_project_bench_libraries})
  find_path(KIT_OCCT_PROJECT_BENCH_ALIASED NCollection_AliasedArray.hxx PATH_SUFFIXES opencascade)
  if(NOT KIT_OCCT_PROJECT_BENCH_ALIASED)
    target_include_directories(projection_bench SYSTEM PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/occt_compat)
  endif()
endif()

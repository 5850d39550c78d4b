kit_add_bench(knrb_bench ${CMAKE_CURRENT_SOURCE_DIR}/knrb_bench.cpp LIBS knrb)
# Side-by-side lines with OpenCASCADE (Debian's libocct packages), built only
# where its headers and the four libraries used are installed. The libraries
# are taken directly, not through OpenCASCADE's package configuration, which
# names optional dependencies that need not be there.
find_path(KIT_OCCT_INCLUDE_DIR Standard.hxx PATH_SUFFIXES opencascade)
set(kit_occt_libraries)
foreach(lib TKGeomBase TKG3d TKMath TKernel)
  find_library(KIT_OCCT_${lib} ${lib})
  list(APPEND kit_occt_libraries ${KIT_OCCT_${lib}})
endforeach()
if(KIT_OCCT_INCLUDE_DIR AND NOT kit_occt_libraries MATCHES "NOTFOUND")
  target_compile_definitions(knrb_bench PRIVATE KIT_BENCH_OCCT)
  target_include_directories(knrb_bench SYSTEM PRIVATE ${KIT_OCCT_INCLUDE_DIR})
  target_link_libraries(knrb_bench PRIVATE ${kit_occt_libraries})
endif()

# Shared build rules: one static library per folder, one test program per test file.

# kit_add_library(<target> [DEPS <targets or libraries>...])
# Builds every .cpp of the calling folder into a static library whose folder is
# the public include directory.
function(kit_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# kit_add_tests(<prefix> LIBS <targets>...)
# Every *_test.cpp of the calling folder becomes its own GoogleTest program
# <prefix>_<file>, so one broken suite never hides another. Test programs run
# with the source and build directories in the environment.
function(kit_add_tests prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    set(exe ${prefix}_${name})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
    # The source and build directories reach the tests through the environment
    # (tests/kit_paths.h), never as compiled-in paths.
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${exe}."
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "KIT_SOURCE_DIR=${PROJECT_SOURCE_DIR};KIT_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endforeach()
endfunction()

# kit_add_bench(<name> <source> LIBS <targets>...)
function(kit_add_bench name src)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# kit_write_layers(<file>)
# Writes one line per library of KIT_LIBRARY_DIRS, in the list's order: folder,
# target and the libraries it links, tab-separated. tools/check_layers.py reads
# it to check that every library stands only on libraries listed before it.
function(kit_write_layers file)
  set(text "")
  foreach(dir IN LISTS KIT_LIBRARY_DIRS)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      continue()
    endif()
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "LIBRARY$")
        continue()
      endif()
      get_target_property(links ${target} LINK_LIBRARIES)
      if(NOT links)
        set(links "")
      endif()
      string(APPEND text "${dir}\t${target}\t${links}\n")
    endforeach()
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

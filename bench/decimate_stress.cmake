# Not a Google benchmark: a family of decimations whose output lines two builds compare.
add_executable(decimate_stress ${CMAKE_CURRENT_SOURCE_DIR}/decimate_stress.cpp)
target_link_libraries(decimate_stress PRIVATE kot)
target_include_directories(decimate_stress PRIVATE ${CMAKE_SOURCE_DIR}/tests/kapi/mesh)

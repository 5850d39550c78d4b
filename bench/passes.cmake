kit_add_bench(passes_bench ${CMAKE_CURRENT_SOURCE_DIR}/passes_bench.cpp LIBS kgl kot knrb kgl_fixtures)
# meshoptimizer (npm, run under node) is installed at benchmark time into this
# folder: npm install --prefix build/meshopt meshoptimizer
target_compile_definitions(passes_bench PRIVATE
  KIT_MESHOPT_DIR="${CMAKE_SOURCE_DIR}/build/meshopt")
# Native meshoptimizer where Debian's libmeshoptimizer-dev is installed.
find_package(meshoptimizer CONFIG QUIET)
if(meshoptimizer_FOUND)
  target_compile_definitions(passes_bench PRIVATE KIT_MESHOPT_NATIVE)
  target_link_libraries(passes_bench PRIVATE meshoptimizer::meshoptimizer)
endif()

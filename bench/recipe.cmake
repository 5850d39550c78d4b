kit_add_bench(recipe ${CMAKE_CURRENT_SOURCE_DIR}/recipe_bench.cpp LIBS kreg)

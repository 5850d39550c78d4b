kit_add_bench(recipe_bench ${CMAKE_CURRENT_SOURCE_DIR}/recipe_bench.cpp LIBS kreg)

# A whole conversion through the generator's windows against the same conversion without them.
mp_bench(gui_tilegen_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui_tilegen.cpp
  LIBS tilegen_ui mp_geoset_fixtures mp_testing)

# Packing of one scale of 100 to 20,000 synthetic tiles, and a whole conversion of the demo town,
# against Python's zipfile appending the same tiles.
mp_bench(tilegen_packing_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tilegen_packing.cpp
  LIBS tilegen_core mp_geoset_fixtures)

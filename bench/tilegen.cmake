# Headless conversion of a street-level map and of the demo town against the bare drawing of the
# same views; zlib level 1 and the archive's deflater side by side on the drawn tiles.
find_package(ZLIB REQUIRED)
mp_bench(tilegen_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tilegen.cpp
  LIBS tilegen_core platform_archive mp_geoset_fixtures ZLIB::ZLIB)

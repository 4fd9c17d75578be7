# Headless conversion of a street-level map and of the demo town against the bare drawing of the
# same views; zlib and libdeflate side by side on the drawn tiles.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
mp_bench(tilegen_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tilegen.cpp
  LIBS tilegen_core mp_geoset_fixtures ZLIB::ZLIB PkgConfig::LIBDEFLATE)

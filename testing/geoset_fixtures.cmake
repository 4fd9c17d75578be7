# mp_geoset_fixtures: writes synthetic GeoSets with MapInfo tables through GDAL.
find_package(GDAL REQUIRED)
add_library(mp_geoset_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/GeoSetBuilder.cpp)
target_include_directories(mp_geoset_fixtures PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(mp_geoset_fixtures PUBLIC common_core PRIVATE GDAL::GDAL mp_warnings)

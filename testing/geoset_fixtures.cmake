# mp_geoset_fixtures: writes synthetic GeoSets with MapInfo tables through GDAL.
find_package(GDAL REQUIRED)
add_library(mp_geoset_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/GeoSetBuilder.cpp)
target_include_directories(mp_geoset_fixtures PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(mp_geoset_fixtures PUBLIC common_core PRIVATE GDAL::GDAL mp_warnings)

# The demo map maker that scripts/demo-data/geoset/make.sh runs.
add_executable(make-demo-geoset ${PROJECT_SOURCE_DIR}/scripts/demo-data/geoset/MakeDemoGeoSet.cpp)
target_link_libraries(make-demo-geoset PRIVATE mp_geoset_fixtures mp_warnings)
set_target_properties(make-demo-geoset PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

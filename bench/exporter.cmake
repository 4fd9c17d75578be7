# Address exporter: loading a 100 000-feature layer into the window and saving its export.
mp_bench(exporter_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/exporter_bench.cpp
  LIBS exporter_ui mp_geoset_fixtures mp_testing)

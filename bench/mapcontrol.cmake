# Drawing and loading speed of the map control on synthetic street maps.
mp_bench(mapcontrol_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mapcontrol_bench.cpp
  LIBS platform_mapcontrol_core mp_geoset_fixtures mp_testing Qt6::Gui)

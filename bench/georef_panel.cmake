# Map view of the georeferencing window: a full paint over cached GIF sheets with a route and tie
# points, a sheets-only paint and a scroll step within the cached sheet range.
mp_bench(georef_panel_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/georef_panel.cpp
  LIBS georef_ui_fixtures georef_ui)

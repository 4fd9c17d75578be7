# A default fitting run (4 refinements, 17 x 17 nodes at the end) on a synthetic distortion with
# 100, 500 and 2000 tie points, drawing switched off.
mp_bench(georef_fit_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/georef_fit.cpp LIBS georef_core)
# The same run through the georeferencing window's "Старт", drawing on the fit view, against the
# run without drawing on the same map and tie points.
mp_bench(georef_fit_window_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/georef_fit_window.cpp
  LIBS georef_ui_fixtures georef_ui)

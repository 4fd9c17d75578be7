# Logic of the georeferencing core: loading, saving, projection, fit grid and fitting run.
mp_test(georef_core_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/GridProjectionTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/MapLoadingTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/GridSavingTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FitGridTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/GridFitTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FitRunTest.cpp
  LIBS georef_core)

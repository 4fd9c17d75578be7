# The work tables and the route import: real SQLite files, the tables maker script, and tracking
# databases behind the SQLite ODBC driver.
mp_test(georef_tables_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/TablesTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RouteImportTest.cpp
  LIBS georef_core mp_odbc_fixtures)
# The SQLite ODBC driver's own leaks: see platform/odbc/CMakeLists.txt.
if(TEST georef_tables_tests)
  set_property(TEST georef_tables_tests APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=fast_unwind_on_malloc=0")
endif()

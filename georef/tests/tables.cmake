# The work tables and the route import: real SQLite files, the tables maker script, and tracking
# databases behind the SQLite ODBC driver.
mp_test(georef_tables_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/TablesTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RouteImportTest.cpp
  LIBS georef_core mp_odbc_fixtures)

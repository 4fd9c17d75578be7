# mp_odbc_fixtures: tracking databases in SQLite behind the SQLite ODBC driver, with data sources in a
# test-local ODBC configuration. Used by tests and benchmarks, so it does not need GoogleTest.
if(MP_BUILD_TESTS OR MP_BUILD_BENCH)
  find_package(SQLite3 REQUIRED)
  add_library(mp_odbc_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/OdbcTrackingSource.cpp)
  target_include_directories(mp_odbc_fixtures PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(mp_odbc_fixtures PRIVATE SQLite::SQLite3 mp_warnings)
endif()

# Route import of 100 000 tracking rows through the SQLite ODBC driver into data.db, and the
# recomputation of their pixels ("Обновить").
mp_bench(georef_import_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/georef_import.cpp
  LIBS georef_core mp_odbc_fixtures)
target_compile_definitions(georef_import_bench PRIVATE MP_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

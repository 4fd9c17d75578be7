# Sheet cache of the georeferencing view over sheet files far larger than the InfFile's sheets:
# load time and peak memory (a timing program, one format per run).
if(TARGET georef_ui_fixtures)
  mp_bench(georef_sheet_budget_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/georef_sheet_budget.cpp
    LIBS georef_ui_fixtures georef_ui platform_images)
endif()

# Warnings shared by every target; -Wconversion only where the code is ours alone
# (core and platform libraries), since widget code mixes int and qreal everywhere.
add_library(mp_warnings INTERFACE)
target_compile_options(mp_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Werror)

# GCC 12 reports std::string concatenation with a literal as an overlapping memcpy once
# optimising (its bug 105329); the warning says nothing about our code there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(mp_warnings INTERFACE -Wno-restrict)
endif()

add_library(mp_warnings_conversion INTERFACE)
target_link_libraries(mp_warnings_conversion INTERFACE mp_warnings)
target_compile_options(mp_warnings_conversion INTERFACE -Wconversion)

set(MP_LSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/testing/lsan.supp)

# mp_core_library(name SOURCES ... [LIBS ...]): a core or platform library, no widgets.
function(mp_core_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE mp_warnings_conversion)
endfunction()

# mp_ui_library(name SOURCES ... [LIBS ...]): windows of a program, Qt widgets.
function(mp_ui_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} Qt6::Widgets PRIVATE mp_warnings)
endfunction()

# mp_program(name OUTPUT exe SOURCES ... LIBS ...): a thin executable.
function(mp_program name)
  cmake_parse_arguments(A "" "OUTPUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON OUTPUT_NAME ${A_OUTPUT}
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  target_link_libraries(${name} PRIVATE ${A_LIBS} Qt6::Widgets mp_warnings)
endfunction()

# mp_test(name SOURCES ... LIBS ... [GUI]): a GoogleTest program run by ctest.
# GUI tests link the QtTest-aware main from testing/ (offscreen unless a platform is set).
function(mp_test name)
  if(NOT MP_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(A_GUI)
    target_link_libraries(${name} PRIVATE ${A_LIBS} mp_gui_test_main Qt6::Test GTest::gtest GTest::gmock mp_warnings)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} mp_testing mp_test_main GTest::gtest GTest::gmock mp_warnings)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 900)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${MP_LSAN_SUPPRESSIONS}:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;MP_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# mp_bench(name SOURCES ... LIBS ...): a Google Benchmark program, built but not run by CI.
function(mp_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark mp_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# keslo_test(NAME SOURCES... [LIBS libs...])
# One GoogleTest executable per module, linked against the core, registered with CTest.
function(keslo_test name)
  if(NOT KESLO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE keslo_core ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KESLO_SOURCE_DIR=${CMAKE_SOURCE_DIR};KESLO_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# keslo_pytest(NAME script [TIMEOUT seconds])
# A pytest suite run by Debian's Python, with the paths of this build, registered with CTest.
function(keslo_pytest name script)
  if(NOT KESLO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  add_test(NAME ${name} COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${script})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KESLO_SOURCE_DIR=${CMAKE_SOURCE_DIR};KESLO_BIN_DIR=${CMAKE_BINARY_DIR}/bin;PYTHONDONTWRITEBYTECODE=1")
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

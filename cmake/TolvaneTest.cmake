include(GoogleTest)
find_package(GTest REQUIRED)

# tolvane_test(NAME LABEL area SOURCES ... LIBS ... [ENV VAR=value ...] [PREFIX text])
# A GoogleTest program whose cases CTest runs one by one under the area's label; PREFIX
# goes before each case's name (two programs built from the same tests).
function(tolvane_test name)
  cmake_parse_arguments(ARG "" "LABEL;PREFIX" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  # One processor's slot each (scripts/test hands out one per processor it may use): the test
  # keeps itself and its emulator there (tests/support/emulator/OneProcessor.h).
  set(props LABELS ${ARG_LABEL} RESOURCE_GROUPS cpus:1)
  if(ARG_ENV)
    list(APPEND props ENVIRONMENT "${ARG_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_PREFIX}" PROPERTIES ${props})
endfunction()

# tolvane_exports_test(NAME TARGET LABEL area SYMBOLS name ...)
# The shared library's dynamic symbol table defines exactly these names.
function(tolvane_exports_test name target)
  cmake_parse_arguments(ARG "" "LABEL" "SYMBOLS" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-exports $<TARGET_FILE:${target}> ${ARG_SYMBOLS})
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL})
endfunction()

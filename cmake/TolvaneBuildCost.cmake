# What the sanitizer and threading trees cost to build. The tests' own code carries no hot
# path: it is compiled without optimisation, and the headers every test parses (GoogleTest,
# nlohmann-json, the standard library) are parsed once, into a precompiled header that the
# first test program makes and every other one reuses. The dialog's tests are compiled as
# Qt asks (position-independent), unlike the header, and parse their headers themselves.
# The test sources of each program are compiled together, a few to a translation unit
# (cmake/TestUnitySource.cmake), so that what they share is parsed and instantiated once.
set(tolvane_test_headers
  gtest/gtest.h gmock/gmock.h nlohmann/json.hpp
  algorithm array chrono cstdint cstring filesystem fstream functional map memory mutex
  optional set sstream string string_view thread vector)

# The units are made by commands of this (the top) folder, run by one target here that the
# programs in other folders wait for.
function(tolvane_lighten_all_tests)
  foreach(area IN LISTS ARGN)
    if(area MATCHES "^tests/" AND EXISTS ${CMAKE_SOURCE_DIR}/${area}/CMakeLists.txt)
      tolvane_lighten_tests(${CMAKE_SOURCE_DIR}/${area})
    endif()
  endforeach()
  get_property(units GLOBAL PROPERTY tolvane_test_units)
  add_custom_target(test_units DEPENDS ${units})
endfunction()

function(tolvane_lighten_tests dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    target_compile_options(${target} PRIVATE -O0)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT type STREQUAL "EXECUTABLE" OR NOT "GTest::gtest" IN_LIST libs OR libs MATCHES "Qt6::|tolvane_gui")
      continue()
    endif()
    get_property(donor GLOBAL PROPERTY tolvane_test_header_donor)
    if(donor)
      target_precompile_headers(${target} REUSE_FROM ${donor})
    else()
      set(headers)
      foreach(header IN LISTS tolvane_test_headers)
        list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}>>")
      endforeach()
      target_precompile_headers(${target} PRIVATE ${headers})
      set_property(GLOBAL PROPERTY tolvane_test_header_donor ${target})
    endif()
    tolvane_unite_test_sources(${target})
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    tolvane_lighten_tests(${subdirectory})
  endforeach()
endfunction()

# Test sources that must be compiled on their own.
set(tolvane_test_units_apart)
set(tolvane_test_unit_size 10)

# Replaces the program's *Test.cpp sources with translation units of up to
# tolvane_test_unit_size of them each, made at build time from the sources' current text.
# The configuration reads each source once, to see whether it opens a named namespace, and
# is made again when one changes.
function(tolvane_unite_test_sources target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(kept)
  set(group)
  set(groups 0)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE relative)
    set(named)
    if(source MATCHES "Test\\.cpp$")
      # A source that opens a named namespace of the tests cannot be put in one of its own.
      file(STRINGS ${path} named REGEX "^namespace [A-Za-z_]")
    endif()
    if(NOT source MATCHES "Test\\.cpp$" OR named OR relative IN_LIST tolvane_test_units_apart)
      list(APPEND kept ${source})
      continue()
    endif()
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    list(APPEND group ${path})
    list(LENGTH group size)
    if(size EQUAL tolvane_test_unit_size)
      tolvane_test_unit(${target} ${groups} "${group}" unit)
      list(APPEND kept ${unit})
      set(group)
      math(EXPR groups "${groups} + 1")
    endif()
  endforeach()
  list(LENGTH group size)
  if(size GREATER 1)
    tolvane_test_unit(${target} ${groups} "${group}" unit)
    list(APPEND kept ${unit})
  else()
    list(APPEND kept ${group})
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

function(tolvane_test_unit target index group out)
  set(unit ${CMAKE_BINARY_DIR}/test-units/${target}-${index}.cpp)
  add_custom_command(OUTPUT ${unit}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${unit} "-DSOURCES=${group}" -P ${CMAKE_SOURCE_DIR}/cmake/TestUnitySource.cmake
    DEPENDS ${group} ${CMAKE_SOURCE_DIR}/cmake/TestUnitySource.cmake
    COMMENT "Test unit ${target}-${index}" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY tolvane_test_units ${unit})
  add_dependencies(${target} test_units)
  set(${out} ${unit} PARENT_SCOPE)
endfunction()

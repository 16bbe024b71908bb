# What the sanitizer and threading trees cost to build. The tests' own code carries no hot
# path: it is compiled without optimisation, and the headers every test parses (GoogleTest,
# nlohmann-json, the standard library) are parsed once, into a precompiled header that the
# first test program makes and every other one reuses. The dialog's tests are compiled as
# Qt asks (position-independent), unlike the header, and parse their headers themselves.
set(tolvane_test_headers
  gtest/gtest.h gmock/gmock.h nlohmann/json.hpp
  algorithm array chrono cstdint cstring filesystem fstream functional map memory mutex
  optional set sstream string string_view thread vector)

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
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    tolvane_lighten_tests(${subdirectory})
  endforeach()
endfunction()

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
    set_property(TARGET ${target} PROPERTY UNITY_BUILD OFF)  # united their own way, below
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

# Test sources that must be compiled on their own: each defines, in the namespace of the
# code under test, a class that code names as its friend.
set(tolvane_test_units_apart tests/f3111/ExecutorTest.cpp)
set(tolvane_test_unit_size 10)

# Replaces the program's *Test.cpp sources with translation units of up to
# tolvane_test_unit_size of them each, made at build time from the sources' current text.
function(tolvane_unite_test_sources target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(kept)
  set(group)
  set(groups 0)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE relative)
    if(NOT source MATCHES "Test\\.cpp$" OR relative IN_LIST tolvane_test_units_apart)
      list(APPEND kept ${source})
      continue()
    endif()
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

# Library sources that every tree compiles on their own: each has a name of its own
# (in its anonymous namespace, or a model's registration) that another source of its
# batch has too.
set(tolvane_sources_apart
  emulator/f5104/PasswordGuards.cpp emulator/f5104/ProtectedPages.cpp emulator/f5304/FpState.cpp
  emulator/flash/services/Ff03Exchange.cpp emulator/flash/services/Ff03Passwords.cpp
  emulator/flash/services/SecureFlashModel.cpp families/f3111/api/CdSigningApi.cpp families/f3111/api/DomainVolume.cpp
  families/f3111/DeviceWrapperOvCd.cpp families/f3111/DeviceWrapperOvHidden.cpp
  families/f3111/DeviceWrapperOvPartition.cpp families/f3111/exec/Ov3111Multithread.cpp
  families/f5104/api/CdromApi.cpp families/f5104/api/PageProtectionApi.cpp families/f5104/api/PasswordApi.cpp
  families/f5304/DeviceWrapperOv5304Burn.cpp families/f5304/api/EnumerationApi.cpp
  families/f5304/api/ScanLogicalDrives.cpp
  sdk/commands/CSCSICommander_FF03.cpp sdk/commands/CSCSICommander_FF03Class4.cpp
  sdk/commands/CSCSICommander_FF03Handshake.cpp sdk/commands/CSCSICommander_FF03Partition.cpp
  sdk/commands/CSCSICommander_FF03Passwords.cpp sdk/commands/CSCSICommander_U32.cpp
  sdk/crypto/HandshakeKeyTable.cpp sdk/services/CdImageSigner.cpp sdk/services/ControllerIdentification.cpp
  sdk/services/DomainSectors.cpp sdk/services/CUDVDevice.cpp sdk/services/FlashInfo.cpp)

# Sources that a program takes from its library's archive without the rest of their batch,
# and so are compiled on their own: the flash core's HID link and the secure services' RSA
# and cryptography, which the emulator's tests take without the emulator's drive store that
# the other flash core sources need.
list(APPEND tolvane_sources_apart
  emulator/flash/HidHeader.cpp emulator/flash/HidLink.cpp emulator/flash/MaskedCdb.cpp
  emulator/flash/Crypto.cpp emulator/flash/services/ServiceCrypto.cpp)

# Marks those sources in every folder (a target of any folder may list them).
function(tolvane_keep_sources_apart)
  tolvane_folders_below(${CMAKE_SOURCE_DIR} folders)
  foreach(source IN LISTS tolvane_sources_apart)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} DIRECTORY ${folders}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

function(tolvane_folders_below folder out)
  set(all ${folder})
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    tolvane_folders_below(${subfolder} below)
    list(APPEND all ${below})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# The release tree's test programs and their helpers, compiled one source at a time as they
# always were there (only the checked trees unite them, in tolvane_lighten_all_tests).
function(tolvane_test_targets_one_by_one)
  foreach(area IN LISTS ARGN)
    if(area MATCHES "^tests/" AND EXISTS ${CMAKE_SOURCE_DIR}/${area}/CMakeLists.txt)
      tolvane_folders_below(${CMAKE_SOURCE_DIR}/${area} folders)
      foreach(folder IN LISTS folders)
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
          set_property(TARGET ${target} PROPERTY UNITY_BUILD OFF)
        endforeach()
      endforeach()
    endif()
  endforeach()
endfunction()

# The standard headers nearly every source of the libraries and programs parses (most of each
# translation unit's text) are parsed once per tree, into precompiled headers; the emulator's
# and the management server's sources parse nlohmann-json too, and take a header that also
# holds it (the others would only pay to load it). A header is made by the first target of
# its kind (library or program: programs are position-independent executables, libraries are
# not) and flavour, and reused by the rest. The dialog's program is compiled as Qt asks and
# parses its headers itself. Nothing here emits code or runs at start-up (<iostream> would),
# so the programs are built as before.
set(tolvane_common_headers
  algorithm array atomic charconv chrono cstddef cstdint cstdio cstdlib cstring deque filesystem
  fstream functional map memory mutex optional set span stdexcept string string_view system_error
  utility vector)
set(tolvane_json_areas emulator testserver)

function(tolvane_precompile_common_headers)
  foreach(area IN LISTS ARGN)
    if(NOT area MATCHES "^(tests/|fuzz$)" AND EXISTS ${CMAKE_SOURCE_DIR}/${area}/CMakeLists.txt)
      tolvane_folders_below(${CMAKE_SOURCE_DIR}/${area} folders)
      foreach(folder IN LISTS folders)
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
          tolvane_precompile_target_headers(${target} ${area})
        endforeach()
      endforeach()
    endif()
  endforeach()
endfunction()

function(tolvane_precompile_target_headers target area)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(kind program)
  elseif(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
    set(kind library)
  else()
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(NOT sources OR (kind STREQUAL "program" AND libs MATCHES "Qt6::|tolvane_gui"))
    return()
  endif()
  set(headers ${tolvane_common_headers})
  if(area IN_LIST tolvane_json_areas OR libs MATCHES "nlohmann_json")
    set(kind ${kind}_json)
    list(PREPEND headers nlohmann/json.hpp)
  endif()
  get_property(donor GLOBAL PROPERTY tolvane_common_header_${kind})
  if(donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  else()
    list(TRANSFORM headers REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1>>")
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY tolvane_common_header_${kind} ${target})
  endif()
endfunction()

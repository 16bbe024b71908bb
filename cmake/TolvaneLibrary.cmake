# tolvane_wrapper_library(NAME SOURCES ... LIBS ...)
# A device-wrapper library: exports exactly CreateIDeviceWrapper, DestroyIDeviceWrapper
# and SetDWLogger, resolves every symbol at link time, and really unloads on dlclose.
function(tolvane_wrapper_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/frame/WrapperExports.cpp)
  target_link_libraries(${name} PRIVATE frame ${ARG_LIBS})
  tolvane_export_only(${name} ${CMAKE_SOURCE_DIR}/frame/wrapper.map)
endfunction()

# Links a shared library with a version script that names its exports.
function(tolvane_export_only target map)
  set_target_properties(${target} PROPERTIES PREFIX "lib" LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE "-Wl,--version-script=${map}" "-Wl,-z,defs")
endfunction()

# Links a shared library with a version script that names the exports of `map` less the
# names given (made in the build folder): a reduced form of a library, whose script must
# name only what it defines.
function(tolvane_export_all_but target map)
  file(READ ${map} text)
  foreach(name IN LISTS ARGN)
    string(REGEX MATCH "\n[ \t]*${name};[^\n]*" line "${text}")
    if(NOT line)
      message(FATAL_ERROR "${map} exports no ${name}")
    endif()
    string(REPLACE "${line}" "" text "${text}")
  endforeach()
  set(reduced ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${reduced} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${map})
  tolvane_export_only(${target} ${reduced})
endfunction()

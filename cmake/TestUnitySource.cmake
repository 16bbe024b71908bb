# cmake -DOUTPUT=FILE -DSOURCES=a.cpp;b.cpp -P TestUnitySource.cmake
# Writes one translation unit that compiles several test sources together: first every
# header any of them includes, in the order they first appear, then each source inside a
# namespace of its own. Its own includes are then already done (every header is guarded),
# and what each source keeps in its anonymous namespace stays apart from the others'. The
# file is rewritten only when its text changes, so an untouched group is not recompiled.
set(headers "")
set(bodies "")
set(index 0)
foreach(source IN LISTS SOURCES)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(STRIP "${line}" line)
    list(FIND headers "${line}" known)
    if(known EQUAL -1)
      list(APPEND headers "${line}")
    endif()
  endforeach()
  string(APPEND bodies "namespace tolvane_test_unit_${index} {\n#include \"${source}\"\n}\n")
  math(EXPR index "${index} + 1")
endforeach()
list(JOIN headers "\n" text)
set(text "// Made by cmake/TestUnitySource.cmake.\n${text}\n${bodies}")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")

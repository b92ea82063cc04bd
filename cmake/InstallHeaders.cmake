# Run by `cmake --install`: installs the public headers, those that declare what the library exports, and the headers
# that they include, found as the install runs so that the set follows the sources. The others stay private: a program
# outside could not link what they declare.
# Expects QUODRA_SOURCE_DIR and QUODRA_INCLUDE_DIR (relative to the prefix).
cmake_policy(VERSION 3.25)

file(GLOB_RECURSE headers RELATIVE ${QUODRA_SOURCE_DIR} ${QUODRA_SOURCE_DIR}/quodra/*.h)
set(pending)
foreach(header IN LISTS headers)
  file(STRINGS ${QUODRA_SOURCE_DIR}/${header} exports REGEX "QD_EXPORT" LIMIT_COUNT 1)
  if(exports)
    list(APPEND pending ${header})
  endif()
endforeach()

set(public)
while(pending)
  list(POP_FRONT pending header)
  if(header IN_LIST public)
    continue()
  endif()
  if(NOT EXISTS ${QUODRA_SOURCE_DIR}/${header})
    message(FATAL_ERROR "A public header includes ${header}, which does not exist.")
  endif()
  list(APPEND public ${header})
  file(STRINGS ${QUODRA_SOURCE_DIR}/${header} includes REGEX "^#include <quodra/[^>]+>")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include <(quodra/[^>]+)>.*" "\\1" included "${line}")
    list(APPEND pending ${included})
  endforeach()
endwhile()

list(SORT public)
foreach(header IN LISTS public)
  get_filename_component(folder ${header} DIRECTORY)
  file(INSTALL ${QUODRA_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_PREFIX}/${QUODRA_INCLUDE_DIR}/${folder})
endforeach()

# VEXLOAD_LIBRARY_SOURCES: the library's sources from library_sources.txt,
# the list that every build reads. A source file in one of the library's
# folders that the list leaves out, or a listed one that is gone, stops the
# configuration, so the builds cannot drift apart.
set(VEXLOAD_LIBRARY_FOLDERS core result attributes readers header load)
file(STRINGS ${PROJECT_SOURCE_DIR}/library_sources.txt VEXLOAD_LIBRARY_SOURCES REGEX "^[^#].*\\.cpp$")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/library_sources.txt)

set(vexload_globbed_sources)
foreach(folder ${VEXLOAD_LIBRARY_FOLDERS})
  file(GLOB folder_sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND vexload_globbed_sources ${folder_sources})
endforeach()
set(vexload_listed ${VEXLOAD_LIBRARY_SOURCES})
list(SORT vexload_listed)
list(SORT vexload_globbed_sources)
if(NOT vexload_listed STREQUAL vexload_globbed_sources)
  message(FATAL_ERROR "library_sources.txt does not list exactly the sources of ${VEXLOAD_LIBRARY_FOLDERS}:\n"
                      "  listed: ${vexload_listed}\n  found:  ${vexload_globbed_sources}")
endif()

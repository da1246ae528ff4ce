# The Octave package build/vexload-<version>.tar.gz (target octave_package):
# DESCRIPTION, INDEX, COPYING, pre_install.m (checks for make and mkoctfile),
# the help file and vexshow in inst/, and the library sources with a Makefile
# in src/, so that "pkg install" builds the oct-file with mkoctfile on the
# user's machine.
set(VEXLOAD_PACKAGE_NAME vexload-${PROJECT_VERSION})
set(VEXLOAD_PACKAGE_ARCHIVE ${CMAKE_BINARY_DIR}/${VEXLOAD_PACKAGE_NAME}.tar.gz)
set(VEXLOAD_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/octave-package)

configure_file(${CMAKE_CURRENT_LIST_DIR}/DESCRIPTION.in ${VEXLOAD_PACKAGE_STAGE}/DESCRIPTION @ONLY)

# The listed sources, every header of their folders, and the oct-file host
# with the maker of its help text.
set(VEXLOAD_PACKAGE_SOURCES library_sources.txt ${VEXLOAD_LIBRARY_SOURCES} host/oct_file_host.cpp
  host/write_help_header.m)
foreach(folder ${VEXLOAD_LIBRARY_FOLDERS})
  file(GLOB folder_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  list(APPEND VEXLOAD_PACKAGE_SOURCES ${folder_headers})
endforeach()
list(TRANSFORM VEXLOAD_PACKAGE_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE VEXLOAD_PACKAGE_SOURCE_PATHS)
set(VEXLOAD_PACKAGE_FILES
  ${CMAKE_CURRENT_LIST_DIR}/INDEX ${CMAKE_CURRENT_LIST_DIR}/COPYING ${CMAKE_CURRENT_LIST_DIR}/Makefile
  ${CMAKE_CURRENT_LIST_DIR}/pre_install.m
  ${PROJECT_SOURCE_DIR}/host/vexload.m ${PROJECT_SOURCE_DIR}/matlab/vexshow.m)

add_custom_command(OUTPUT ${VEXLOAD_PACKAGE_ARCHIVE}
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DPACKAGING_DIR=${CMAKE_CURRENT_LIST_DIR}
    -DSTAGE_DIR=${VEXLOAD_PACKAGE_STAGE}
    -DPACKAGE_NAME=${VEXLOAD_PACKAGE_NAME}
    -DARCHIVE=${VEXLOAD_PACKAGE_ARCHIVE}
    "-DSOURCES=${VEXLOAD_PACKAGE_SOURCES}"
    -P ${CMAKE_CURRENT_LIST_DIR}/make_package.cmake
  DEPENDS ${VEXLOAD_PACKAGE_SOURCE_PATHS} ${VEXLOAD_PACKAGE_FILES} ${VEXLOAD_PACKAGE_STAGE}/DESCRIPTION
          ${CMAKE_CURRENT_LIST_DIR}/make_package.cmake
  COMMENT "Packing ${VEXLOAD_PACKAGE_NAME}.tar.gz for Octave"
  VERBATIM)
add_custom_target(octave_package ALL DEPENDS ${VEXLOAD_PACKAGE_ARCHIVE})

# vexshow beside the MEX files and the oct-file that the build makes, kept up to date with its source.
set(VEXLOAD_VEXSHOW_COPIES)
foreach(mex_target vexload_octave_mex vexload_octave_oct vexload_matlab_mex)
  if(TARGET ${mex_target})
    get_target_property(mex_dir ${mex_target} LIBRARY_OUTPUT_DIRECTORY)
    add_custom_command(OUTPUT ${mex_dir}/vexshow.m
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/matlab/vexshow.m ${mex_dir}/vexshow.m
      DEPENDS ${PROJECT_SOURCE_DIR}/matlab/vexshow.m
      VERBATIM)
    list(APPEND VEXLOAD_VEXSHOW_COPIES ${mex_dir}/vexshow.m)
  endif()
endforeach()
if(VEXLOAD_VEXSHOW_COPIES)
  add_custom_target(vexshow_beside_mex ALL DEPENDS ${VEXLOAD_VEXSHOW_COPIES})
endif()

# The two builds of vexload for GNU Octave, against the headers and libraries
# that mkoctfile reports, each with the help file beside it:
#   build/mex/vexload.mex  the MEX file, over Octave's mex.h (as for MATLAB);
#   build/oct/vexload.oct  the oct-file, Octave's own kind of function, which
#                          the Octave package installs.
if(NOT VEXLOAD_OCTAVE)
  return()
endif()
find_program(MKOCTFILE_EXECUTABLE mkoctfile)
if(NOT MKOCTFILE_EXECUTABLE)
  message(STATUS "mkoctfile not found: the Octave MEX file and oct-file are not built")
  return()
endif()

function(vexload_mkoctfile_value name output)
  execute_process(COMMAND ${MKOCTFILE_EXECUTABLE} -p ${name}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  separate_arguments(value UNIX_COMMAND "${value}")
  set(${output} ${value} PARENT_SCOPE)
endfunction()

vexload_mkoctfile_value(INCFLAGS OCTAVE_INCFLAGS)
vexload_mkoctfile_value(OCTLIBDIR OCTAVE_LIBRARY_DIR)
vexload_mkoctfile_value(OCTAVE_LIBS OCTAVE_LIBS)

set(VEXLOAD_MEX_DIR ${CMAKE_BINARY_DIR}/mex)
add_library(vexload_octave_mex MODULE host/mex_host.cpp)
target_compile_options(vexload_octave_mex PRIVATE ${OCTAVE_INCFLAGS})
target_link_directories(vexload_octave_mex PRIVATE ${OCTAVE_LIBRARY_DIR})
# dlsym: the MEX file looks up the host's interrupt check at run time.
target_link_libraries(vexload_octave_mex PRIVATE vexload_core ${OCTAVE_LIBS} ${CMAKE_DL_LIBS})
set_target_properties(vexload_octave_mex PROPERTIES
  OUTPUT_NAME vexload PREFIX "" SUFFIX ".mex"
  LIBRARY_OUTPUT_DIRECTORY ${VEXLOAD_MEX_DIR})
add_custom_command(TARGET vexload_octave_mex POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/host/vexload.m ${VEXLOAD_MEX_DIR}/vexload.m)
set(VEXLOAD_OCTAVE_MEX_BUILT TRUE)

# How every test and script runs Octave: one command line for all of them.
set(VEXLOAD_OCTAVE_BATCH ${PROJECT_SOURCE_DIR}/scripts/octave_batch.sh)

# The oct-file. Its help text is taken from vexload.m by Octave itself, so
# that "help vexload" reads the same for both builds. Octave's headers are
# system headers here, so that the library's warnings stay errors without
# their own being checked.
find_program(OCTAVE_EXECUTABLE octave)
if(NOT OCTAVE_EXECUTABLE)
  message(STATUS "octave not found: the oct-file, whose help text Octave makes, is not built")
  return()
endif()
set(VEXLOAD_OCT_DIR ${CMAKE_BINARY_DIR}/oct)
set(vexload_help_header_dir ${CMAKE_BINARY_DIR}/generated/oct)
add_custom_command(OUTPUT ${vexload_help_header_dir}/vexload_help.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vexload_help_header_dir}
  COMMAND ${VEXLOAD_OCTAVE_BATCH} --eval
    "addpath('${CMAKE_CURRENT_SOURCE_DIR}/host'); write_help_header('${CMAKE_CURRENT_SOURCE_DIR}/host/vexload.m', '${vexload_help_header_dir}/vexload_help.h')"
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/host/vexload.m ${CMAKE_CURRENT_SOURCE_DIR}/host/write_help_header.m
  COMMENT "Taking the help text of vexload.m for the oct-file"
  VERBATIM)
set(vexload_octave_include_dirs ${OCTAVE_INCFLAGS})
list(FILTER vexload_octave_include_dirs INCLUDE REGEX "^-I")
list(TRANSFORM vexload_octave_include_dirs REPLACE "^-I" "")
add_library(vexload_octave_oct MODULE host/oct_file_host.cpp ${vexload_help_header_dir}/vexload_help.h)
target_include_directories(vexload_octave_oct SYSTEM PRIVATE ${vexload_octave_include_dirs})
target_include_directories(vexload_octave_oct PRIVATE ${vexload_help_header_dir})
target_link_directories(vexload_octave_oct PRIVATE ${OCTAVE_LIBRARY_DIR})
target_link_libraries(vexload_octave_oct PRIVATE vexload_core ${OCTAVE_LIBS})
set_target_properties(vexload_octave_oct PROPERTIES
  OUTPUT_NAME vexload PREFIX "" SUFFIX ".oct"
  LIBRARY_OUTPUT_DIRECTORY ${VEXLOAD_OCT_DIR})
add_custom_command(TARGET vexload_octave_oct POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/host/vexload.m ${VEXLOAD_OCT_DIR}/vexload.m)
set(VEXLOAD_OCTAVE_OCT_BUILT TRUE)

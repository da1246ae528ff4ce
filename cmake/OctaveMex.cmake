# The MEX file for GNU Octave, built against the host's own mex.h as
# mkoctfile reports it: build/mex/vexload.mex with the help file beside it.
if(NOT VEXLOAD_OCTAVE)
  return()
endif()
find_program(MKOCTFILE_EXECUTABLE mkoctfile)
if(NOT MKOCTFILE_EXECUTABLE)
  message(STATUS "mkoctfile not found: the Octave MEX file is not built")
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
target_link_libraries(vexload_octave_mex PRIVATE vexload_core ${OCTAVE_LIBS})
set_target_properties(vexload_octave_mex PROPERTIES
  OUTPUT_NAME vexload PREFIX "" SUFFIX ".mex"
  LIBRARY_OUTPUT_DIRECTORY ${VEXLOAD_MEX_DIR})
add_custom_command(TARGET vexload_octave_mex POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/host/vexload.m ${VEXLOAD_MEX_DIR}/vexload.m)
set(VEXLOAD_OCTAVE_MEX_BUILT TRUE)

# How every test and script runs Octave: one command line for all of them.
set(VEXLOAD_OCTAVE_BATCH ${PROJECT_SOURCE_DIR}/scripts/octave_batch.sh)

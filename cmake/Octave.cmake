# GNU Octave, found once for every room that needs it: mkoctfile with the
# flags it reports (the MEX file and the oct-file), octave itself (the
# oct-file's help text, the package and the tests), and the one command line
# with which every script and test runs Octave.
#   VEXLOAD_OCTAVE_FOUND             both programs were found
#   MKOCTFILE_EXECUTABLE, OCTAVE_EXECUTABLE
#   OCTAVE_INCFLAGS, OCTAVE_INCLUDE_DIRS, OCTAVE_LIBRARY_DIR, OCTAVE_LIBS
#   VEXLOAD_OCTAVE_BATCH             scripts/octave_batch.sh
set(VEXLOAD_OCTAVE_FOUND FALSE)
set(VEXLOAD_OCTAVE_BATCH ${PROJECT_SOURCE_DIR}/scripts/octave_batch.sh)
if(NOT VEXLOAD_OCTAVE OR CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(MKOCTFILE_EXECUTABLE mkoctfile)
find_program(OCTAVE_EXECUTABLE octave)
if(NOT MKOCTFILE_EXECUTABLE OR NOT OCTAVE_EXECUTABLE)
  message(STATUS "mkoctfile or octave not found (Debian: octave, liboctave-dev): no Octave builds or tests")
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
set(OCTAVE_INCLUDE_DIRS ${OCTAVE_INCFLAGS})
list(FILTER OCTAVE_INCLUDE_DIRS INCLUDE REGEX "^-I")
list(TRANSFORM OCTAVE_INCLUDE_DIRS REPLACE "^-I" "")
set(VEXLOAD_OCTAVE_FOUND TRUE)

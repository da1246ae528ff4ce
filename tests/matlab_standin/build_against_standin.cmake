# cmake -DSETTINGS=<file> -P build_against_standin.cmake
#
# Configures the project in a fresh build folder with -DMatlab_ROOT_DIR=<the
# stand-in>, builds the MEX file through matlab_add_mex, showing its compile
# and link commands, and checks that FindMatlab took everything from the
# stand-in and that the MEX files (vexload, vexfinfo, vexread), their help
# files and vexshow.m are in build/matlab, whatever the generator. SETTINGS sets SOURCE_DIR, BUILD_DIR,
# MATLAB_ROOT, GENERATOR, CONFIGURE_ARGUMENTS, CONFIG (for a generator of
# several configurations) and MEXEXT.
include(${SETTINGS})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

file(REMOVE_RECURSE ${BUILD_DIR})
message(STATUS "Configuring ${BUILD_DIR} (${GENERATOR}) with -DMatlab_ROOT_DIR=${MATLAB_ROOT}")
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR} ${CONFIGURE_ARGUMENTS})

load_cache(${BUILD_DIR} READ_WITH_PREFIX found_ Matlab_ROOT_DIR Matlab_INCLUDE_DIRS Matlab_MEX_LIBRARY
  Matlab_MX_LIBRARY Matlab_MEX_EXTENSION)
foreach(name IN ITEMS Matlab_INCLUDE_DIRS Matlab_MEX_LIBRARY Matlab_MX_LIBRARY)
  message(STATUS "FindMatlab: ${name} = ${found_${name}}")
  string(FIND "${found_${name}}" "${MATLAB_ROOT}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${name} is not taken from the stand-in ${MATLAB_ROOT}")
  endif()
endforeach()
if(NOT found_Matlab_MEX_EXTENSION STREQUAL MEXEXT)
  message(FATAL_ERROR "FindMatlab gives the extension '${found_Matlab_MEX_EXTENSION}', not ${MEXEXT}")
endif()

set(config_arguments)
if(CONFIG)
  set(config_arguments --config ${CONFIG})
endif()
message(STATUS "Building the library")
run(${CMAKE_COMMAND} --build ${BUILD_DIR} --target vexload_mex_entry ${config_arguments} --parallel 4)
message(STATUS "Building the MEX file through matlab_add_mex")
run(${CMAKE_COMMAND} --build ${BUILD_DIR} --target vexload_matlab_mex ${config_arguments} --verbose)

set(output ${BUILD_DIR}/matlab)
foreach(file IN ITEMS vexload.${MEXEXT} vexload.m vexfinfo.${MEXEXT} vexfinfo.m vexread.${MEXEXT} vexread.m vexshow.m)
  if(NOT EXISTS ${output}/${file})
    file(GLOB_RECURSE elsewhere ${BUILD_DIR}/${file})
    message(FATAL_ERROR "${output}/${file} is missing (found: ${elsewhere})")
  endif()
endforeach()
file(GLOB stray LIST_DIRECTORIES true ${output}/*/vexload.${MEXEXT})
if(stray)
  message(FATAL_ERROR "a MEX file in a folder of its configuration: ${stray}")
endif()
message(STATUS "matlab_add_mex built ${output}/vexload.${MEXEXT}, vexfinfo.${MEXEXT} and vexread.${MEXEXT}, "
               "with their help files and vexshow.m beside them")

# The MEX file for MATLAB, where MATLAB is installed: build/matlab/vexload.<mexext>
# with the help file beside it.
if(NOT VEXLOAD_MATLAB)
  return()
endif()
find_package(Matlab QUIET COMPONENTS MX_LIBRARY)
if(NOT Matlab_FOUND)
  message(STATUS "MATLAB not found: the MATLAB MEX file is not built")
  return()
endif()

matlab_add_mex(NAME vexload_matlab_mex SRC host/mex_host.cpp
  OUTPUT_NAME vexload DOCUMENTATION host/vexload.m
  LINK_TO vexload_core)
set_target_properties(vexload_matlab_mex PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/matlab
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/matlab)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # MATLAB loads its own, older libstdc++ first.
  target_link_options(vexload_matlab_mex PRIVATE -static-libstdc++ -static-libgcc)
endif()

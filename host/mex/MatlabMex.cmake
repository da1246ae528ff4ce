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

matlab_add_mex(NAME vexload_matlab_mex SRC ${CMAKE_CURRENT_LIST_DIR}/mex_host.cpp
  OUTPUT_NAME vexload DOCUMENTATION ${CMAKE_CURRENT_LIST_DIR}/vexload.m
  LINK_TO vexload_mex_entry)
set_target_properties(vexload_matlab_mex PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/matlab
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/matlab)
add_custom_command(TARGET vexload_matlab_mex POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/vexshow.m ${CMAKE_BINARY_DIR}/matlab)
# The path as UTF-8 text (mxArrayToUTF8String, R2015a and later), which the
# library opens through the wide-character API on Windows.
if(Matlab_VERSION_STRING VERSION_GREATER_EQUAL 8.5 OR Matlab_VERSION_STRING STREQUAL "unknown")
  target_compile_definitions(vexload_matlab_mex PRIVATE VEXLOAD_HOST_HAS_UTF8_TEXT)
endif()
# Per platform, with the compilers MATLAB supports there. C++20 comes from
# CMAKE_CXX_STANDARD everywhere (/std:c++20 for Visual C++, -std=c++20 else).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # g++: MATLAB loads its own, older libstdc++ first, so the C++ runtime is
  # linked in.
  target_link_options(vexload_matlab_mex PRIVATE -static-libstdc++ -static-libgcc)
endif()
# Windows (Visual C++ or MinGW-w64 g++) and macOS (Apple clang, libc++) need
# nothing more: there the MEX file uses the compiler's own runtime.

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
# The path as UTF-8 text (mxArrayToUTF8String, R2015a and later), which the
# library opens through the wide-character API on Windows; the data array
# without MATLAB's zeros (mxCreateUninitNumericArray, R2015a and later).
if(Matlab_VERSION_STRING VERSION_GREATER_EQUAL 8.5 OR Matlab_VERSION_STRING STREQUAL "unknown")
  target_compile_definitions(vexload_matlab_mex PRIVATE VEXLOAD_HOST_HAS_UTF8_TEXT VEXLOAD_HOST_HAS_UNINIT_ARRAYS)
endif()
# Per platform, with the compilers MATLAB supports there. C++20 comes from
# CMAKE_CXX_STANDARD everywhere (/std:c++20 for Visual C++, -std=c++20 else).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # g++: MATLAB loads its own, older libstdc++ first, so the C++ runtime is
  # linked in.
  target_link_options(vexload_matlab_mex PRIVATE -static-libstdc++ -static-libgcc)
endif()
# dlsym, for the interrupt check that the MEX file looks up at run time
# (libdl before glibc 2.34; nothing where the C library has it).
if(NOT WIN32)
  target_link_libraries(vexload_matlab_mex ${CMAKE_DL_LIBS})
endif()
# Windows (Visual C++ or MinGW-w64 g++) and macOS (Apple clang, libc++) need
# nothing more: there the MEX file uses the compiler's own runtime.

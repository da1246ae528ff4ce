# The MEX files for MATLAB, where MATLAB is installed: build/matlab/vexload.<mexext>,
# vexfinfo.<mexext> and vexread.<mexext> with their help files and vexshow.m
# beside them, whatever the generator.
if(NOT VEXLOAD_MATLAB)
  return()
endif()
# In a cross build the MATLAB tree holds files for the target, like the
# toolchain's own root: FindMatlab's searches may look in it.
set(vexload_saved_find_root_path "${CMAKE_FIND_ROOT_PATH}")
if(CMAKE_CROSSCOMPILING AND Matlab_ROOT_DIR)
  list(APPEND CMAKE_FIND_ROOT_PATH ${Matlab_ROOT_DIR})
endif()
find_package(Matlab QUIET)
set(CMAKE_FIND_ROOT_PATH "${vexload_saved_find_root_path}")
if(NOT Matlab_FOUND)
  message(STATUS "MATLAB not found: the MATLAB MEX file is not built")
  return()
endif()
# FindMatlab asks MATLAB itself for its version, which a cross build cannot
# run; the root's VersionInfo.xml names it then, as FindMatlab reads it for
# the MATLAB Runtime. matlab_add_mex chooses its files by the version.
if(NOT Matlab_VERSION_STRING MATCHES "^[0-9]" AND EXISTS ${Matlab_ROOT_DIR}/VersionInfo.xml)
  file(STRINGS ${Matlab_ROOT_DIR}/VersionInfo.xml vexload_matlab_version REGEX "<version>")
  if(vexload_matlab_version MATCHES "<version>([0-9]+\\.[0-9]+)")
    set(Matlab_VERSION_STRING ${CMAKE_MATCH_1})
  endif()
endif()
set(VEXLOAD_MATLAB_DIR ${CMAKE_BINARY_DIR}/matlab)
message(STATUS "MATLAB ${Matlab_VERSION_STRING} in ${Matlab_ROOT_DIR}: the MEX files are "
               "${VEXLOAD_MATLAB_DIR}/vexload.${Matlab_MEX_EXTENSION}, vexfinfo and vexread")

# vexload, vexfinfo and vexread: one MEX file each (vexload_add_mex_file),
# each with the settings below.
set(vexload_matlab_targets)
foreach(function IN LISTS VEXLOAD_MEX_FUNCTIONS)
  vexload_add_mex_file(${function} matlab)
  list(APPEND vexload_matlab_targets ${function}_matlab_mex)
endforeach()
add_dependencies(vexload_matlab_mex vexfinfo_matlab_mex vexread_matlab_mex)
add_custom_command(TARGET vexload_matlab_mex POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/vexshow.m ${VEXLOAD_MATLAB_DIR}/vexshow.m)

if(WIN32 AND (ZLIB_LIBRARY_RELEASE MATCHES "\\.dll\\.a$" OR ZLIB_LIBRARY MATCHES "\\.dll\\.a$"))
  message(WARNING "zlib is the import library of a DLL (${ZLIB_LIBRARY}): the MEX files will need that DLL; "
                  "name a static zlib (ZLIB_ROOT, CMake 3.24 or later)")
endif()
foreach(target ${vexload_matlab_targets})
  # MATLAB's headers are system headers here: the library's warnings stay
  # errors without theirs being checked.
  target_include_directories(${target} SYSTEM PRIVATE ${Matlab_INCLUDE_DIRS})
  # A generator expression keeps Visual Studio, Xcode and Ninja Multi-Config
  # from adding a folder per configuration.
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY $<1:${VEXLOAD_MATLAB_DIR}>
    RUNTIME_OUTPUT_DIRECTORY $<1:${VEXLOAD_MATLAB_DIR}>)
  # The path as UTF-8 text (mxArrayToUTF8String, R2015a and later), which the
  # library opens through the wide-character API on Windows; the data array
  # without MATLAB's zeros (mxCreateUninitNumericArray, R2015a and later).
  if(Matlab_VERSION_STRING VERSION_GREATER_EQUAL 8.5 OR Matlab_VERSION_STRING STREQUAL "unknown")
    target_compile_definitions(${target} PRIVATE VEXLOAD_HOST_HAS_UTF8_TEXT VEXLOAD_HOST_HAS_UNINIT_ARRAYS)
  endif()
  # Per platform, with the compilers MATLAB supports there. C++20 comes from
  # CMAKE_CXX_STANDARD everywhere (/std:c++20 for Visual C++, -std=c++20 else).
  if(WIN32)
    # No DLL but MATLAB's and Windows' own: the C++ runtime and zlib are linked
    # in. zlib's static library is what CMakeLists.txt looks for on Windows;
    # Visual C++ takes the static runtime (/MT) there too. MinGW-w64 links
    # libstdc++, libgcc and winpthread statically; unwinding on x86_64 Windows
    # is the system's, so a static libgcc in each DLL is safe.
    if(MINGW)
      target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    endif()
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # g++: MATLAB loads its own, older libstdc++ first, so the C++ runtime is
    # linked in. libgcc stays shared, as GCC advises where exceptions cross
    # shared libraries: MATLAB's errors unwind through the MEX file.
    target_link_options(${target} PRIVATE -static-libstdc++)
  endif()
  # macOS (Apple clang, libc++) needs nothing more: the MEX file uses the
  # system's libc++, for the release CMAKE_OSX_DEPLOYMENT_TARGET names.
endforeach()

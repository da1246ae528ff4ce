# Windows (x86_64) programs from Linux with MinGW-w64's g++ (Debian:
# g++-mingw-w64-x86-64-posix, zlib from libz-mingw-w64-dev):
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
#     -DVEXLOAD_GTEST_SOURCE_DIR=/usr/src/googletest \
#     -DVEXLOAD_OCTAVE=OFF -DVEXLOAD_MATLAB=OFF -DVEXLOAD_BENCH=OFF
#
# Builds the library, the memory host, the unit tests, vexinfo and vexwrite.
# Everything links statically (C++ runtime, libgcc, winpthread, zlib), so an
# .exe runs on Windows, or under Wine, with nothing else installed. When Wine
# is installed, CTest runs the programs through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEXLOAD_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model: std::thread and std::mutex, which GoogleTest uses.
set(CMAKE_C_COMPILER ${VEXLOAD_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXLOAD_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXLOAD_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VEXLOAD_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# libz.a rather than the import library of zlib1.dll (CMake 3.24 and later).
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine runs the tests (Debian's wine64 keeps its program out of PATH), with
# address space randomization off (setarch -R): Wine maps Windows' shared user
# data at the fixed address 0x7ffe0000, and without Wine's preloader (Debian
# ships none) the randomized heap of wine64 itself, placed anywhere in the 1 GiB
# after 0x7d000000, lies there about once in 4000 starts; the program then
# exits with status 1, its message only on Wine's err channel.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VEXLOAD_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  find_program(VEXLOAD_SETARCH NAMES setarch NO_CMAKE_FIND_ROOT_PATH)
  if(VEXLOAD_WINE64 AND VEXLOAD_SETARCH)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXLOAD_SETARCH} -R ${VEXLOAD_WINE64})
  elseif(VEXLOAD_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXLOAD_WINE64})
  endif()
endif()

# clang with LLVM's C++ standard library, libc++, as on macOS (Debian:
# clang, libc++-dev, libc++abi-dev):
#
#   cmake -S . -B build-libcxx -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/clang-libcxx.cmake \
#     -DVEXLOAD_GTEST_SOURCE_DIR=/usr/src/googletest \
#     -DVEXLOAD_OCTAVE=OFF -DVEXLOAD_MATLAB=OFF -DVEXLOAD_BENCH=OFF
#
# Catches what only libstdc++ accepts. Libraries built against libstdc++
# cannot be linked in: GoogleTest is built from its sources, and the Octave
# MEX file and the benchmarks are left out.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-stdlib=libc++")

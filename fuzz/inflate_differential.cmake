# The inflate differential fuzzer: clang with libFuzzer, libdeflate. It holds
# the streamed deflate reader to the one-shot reader it replaced and the
# libdeflate backend to zlib. Configure with VEXLOAD_FUZZ=ON as well to have
# the library itself instrumented (coverage, ASan, UBSan).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VEXLOAD_FUZZ_INFLATE needs clang (libFuzzer)")
endif()
if(NOT VEXLOAD_LIBDEFLATE_FOUND)
  message(FATAL_ERROR "VEXLOAD_FUZZ_INFLATE needs libdeflate")
endif()
add_executable(vexload_inflate_differential_fuzzer ${PROJECT_SOURCE_DIR}/fuzz/inflate_differential_fuzzer.cpp)
target_compile_options(vexload_inflate_differential_fuzzer PRIVATE -fsanitize=fuzzer)
target_link_options(vexload_inflate_differential_fuzzer PRIVATE -fsanitize=fuzzer)
target_link_libraries(vexload_inflate_differential_fuzzer PRIVATE vexload_test_support)

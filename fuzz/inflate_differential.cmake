# The inflate differential fuzzer: clang with libFuzzer; libdeflate and ISA-L
# when found. It holds the streamed deflate reader to the one-shot reader it
# replaced and each candidate backend to zlib. Configure with VEXLOAD_FUZZ=ON as
# well to have the library itself instrumented (coverage, ASan, UBSan).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VEXLOAD_FUZZ_INFLATE needs clang (libFuzzer)")
endif()
add_executable(vexload_inflate_differential_fuzzer ${PROJECT_SOURCE_DIR}/fuzz/inflate_differential_fuzzer.cpp)
target_compile_options(vexload_inflate_differential_fuzzer PRIVATE -fsanitize=fuzzer)
target_link_options(vexload_inflate_differential_fuzzer PRIVATE -fsanitize=fuzzer)
# The test support brings libdeflate and ISA-L where they are found.
target_link_libraries(vexload_inflate_differential_fuzzer PRIVATE vexload_test_support)
message(STATUS "Inflate differential fuzzer: libdeflate ${VEXLOAD_LIBDEFLATE_FOUND}, ISA-L ${VEXLOAD_ISAL_FOUND}")

# Its seed inputs: valid zlib streams, from the seed files of the test support
# and compressed here at every level and strategy.
add_executable(vexload_inflate_seeds ${PROJECT_SOURCE_DIR}/fuzz/make_inflate_seeds.cpp)
target_link_libraries(vexload_inflate_seeds PRIVATE vexload_test_support)

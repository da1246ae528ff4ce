# The inflate differential fuzzer: clang with libFuzzer; libdeflate and ISA-L
# when found. It holds the streamed deflate reader to the one-shot reader it
# replaced and each candidate backend to zlib. Configure with VEXLOAD_FUZZ=ON as
# well to have the library itself instrumented (coverage, ASan, UBSan).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VEXLOAD_FUZZ_INFLATE needs clang (libFuzzer)")
endif()
add_executable(vexload_inflate_differential_fuzzer
  ${PROJECT_SOURCE_DIR}/fuzz/inflate_differential_fuzzer.cpp ${PROJECT_SOURCE_DIR}/tests/support/inflate_reference.cpp)
target_include_directories(vexload_inflate_differential_fuzzer PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(vexload_inflate_differential_fuzzer PRIVATE -fsanitize=fuzzer)
target_link_options(vexload_inflate_differential_fuzzer PRIVATE -fsanitize=fuzzer)
target_link_libraries(vexload_inflate_differential_fuzzer PRIVATE vexload_memory_host ZLIB::ZLIB)
foreach(backend IN ITEMS libdeflate isal)
  if(TARGET vexload_${backend})
    target_link_libraries(vexload_inflate_differential_fuzzer PRIVATE vexload_${backend})
  endif()
endforeach()
message(STATUS "Inflate differential fuzzer: libdeflate ${VEXLOAD_LIBDEFLATE_FOUND}, ISA-L ${VEXLOAD_ISAL_FOUND}")

# Its seed inputs: valid zlib streams, from the whole-call fuzzer's seed files
# and compressed here at every level and strategy.
if(TARGET vexload_seed_files)
  add_executable(vexload_inflate_seeds ${PROJECT_SOURCE_DIR}/fuzz/make_inflate_seeds.cpp)
  target_include_directories(vexload_inflate_seeds PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(vexload_inflate_seeds PRIVATE vexload_seed_files ZLIB::ZLIB)
endif()

# libdeflate, as the candidate one-shot inflater that the benchmarks and the
# inflate differential fuzzer compare with zlib. The library itself inflates
# with zlib only: libdeflate accepts some streams that zlib rejects as damaged
# (see tests/support/inflate_reference.h), so it would change results.
find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
find_library(LIBDEFLATE_LIBRARY NAMES deflate libdeflate)
if(LIBDEFLATE_INCLUDE_DIR AND LIBDEFLATE_LIBRARY)
  set(VEXLOAD_LIBDEFLATE_FOUND TRUE)
  add_library(vexload_libdeflate INTERFACE)
  target_include_directories(vexload_libdeflate INTERFACE ${LIBDEFLATE_INCLUDE_DIR})
  target_link_libraries(vexload_libdeflate INTERFACE ${LIBDEFLATE_LIBRARY})
  target_compile_definitions(vexload_libdeflate INTERFACE VEXLOAD_HAVE_LIBDEFLATE=1)
else()
  set(VEXLOAD_LIBDEFLATE_FOUND FALSE)
endif()

# The candidate one-shot inflaters that the benchmarks and the inflate
# differential fuzzer compare with zlib: libdeflate and ISA-L (igzip), each
# used when found. The library itself inflates with zlib only: each of them
# loads some streams that zlib rejects as damaged and RFC 1950 or 1951 forbids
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

find_path(ISAL_INCLUDE_DIR isa-l/igzip_lib.h)
find_library(ISAL_LIBRARY NAMES isal)
if(ISAL_INCLUDE_DIR AND ISAL_LIBRARY)
  set(VEXLOAD_ISAL_FOUND TRUE)
  add_library(vexload_isal INTERFACE)
  target_include_directories(vexload_isal INTERFACE ${ISAL_INCLUDE_DIR})
  target_link_libraries(vexload_isal INTERFACE ${ISAL_LIBRARY})
  target_compile_definitions(vexload_isal INTERFACE VEXLOAD_HAVE_ISAL=1)
else()
  set(VEXLOAD_ISAL_FOUND FALSE)
endif()

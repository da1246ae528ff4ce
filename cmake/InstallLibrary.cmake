# cmake --install of the library for other C++ projects (component library):
# include/vexload/vexload.h, the static library, the CMake package that
# find_package(vexload CONFIG) finds (target vexload::vexload) and the
# pkg-config module vexload.
include(CMakePackageConfigHelpers)
set(VEXLOAD_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vexload)
install(TARGETS vexload EXPORT vexloadTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/include/vexload/vexload.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexload COMPONENT library)
install(EXPORT vexloadTargets NAMESPACE vexload:: DESTINATION ${VEXLOAD_CMAKE_PACKAGE_DIR} COMPONENT library)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vexloadConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/vexloadConfig.cmake INSTALL_DESTINATION ${VEXLOAD_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/vexloadConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/vexloadConfig.cmake ${PROJECT_BINARY_DIR}/package/vexloadConfigVersion.cmake
        DESTINATION ${VEXLOAD_CMAKE_PACKAGE_DIR} COMPONENT library)
# The library is static: its users link zlib and the threads too. The module
# names its folders from where it lies, so that any prefix the install is
# given (--prefix, DESTDIR) holds a module that works.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VEXLOAD_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH vexload_pc_up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  set(VEXLOAD_PC_PREFIX "\${pcfiledir}/${vexload_pc_up}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vexload.pc.in ${PROJECT_BINARY_DIR}/package/vexload.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/vexload.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT library)

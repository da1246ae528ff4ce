# Lays out the package tree and packs it; run by the octave_package target.
# src/ holds the library sources under their own folders and the oct-file's
# source and help maker beside the Makefile.
set(root ${STAGE_DIR}/${PACKAGE_NAME})
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/inst ${root}/src)

file(COPY ${STAGE_DIR}/DESCRIPTION ${PACKAGING_DIR}/INDEX ${PACKAGING_DIR}/pre_install.m DESTINATION ${root})
# The package's licence is the project's.
configure_file(${SOURCE_DIR}/LICENSE ${root}/COPYING COPYONLY)
# src/FILES names what pkg copies from src/ after make: the oct-file alone,
# not every .m file there (write_help_header is for the build only).
file(COPY ${PACKAGING_DIR}/Makefile ${PACKAGING_DIR}/FILES ${ROOM_FILES} DESTINATION ${root}/src)
file(COPY ${MATLAB_FILES} DESTINATION ${root}/inst)
foreach(source IN LISTS SOURCES)
  get_filename_component(folder ${source} DIRECTORY)
  file(COPY ${SOURCE_DIR}/${source} DESTINATION ${root}/src/${folder})
endforeach()

file(REMOVE ${ARCHIVE})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${ARCHIVE} ${PACKAGE_NAME}
                WORKING_DIRECTORY ${STAGE_DIR} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot pack ${ARCHIVE}")
endif()

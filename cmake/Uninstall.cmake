# cmake --build BUILD --target uninstall: removes every file that the last
# cmake --install of BUILD wrote, as its install_manifest.txt lists them, and
# the folders of vexload's own that this leaves empty. Files of other packages
# stay, and so do shared folders. The manifest lists the paths without
# DESTDIR: give the same DESTDIR to the uninstall as to the install.
#   cmake -DMANIFEST=BUILD/install_manifest.txt -P Uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: no ${MANIFEST}, which cmake --install writes")
endif()
file(STRINGS "${MANIFEST}" installed_files)
set(folders "")
foreach(file IN LISTS installed_files)
  set(file "$ENV{DESTDIR}${file}")
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
# share/vexload/mex and share/vexload: folders named after vexload, when empty.
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  while(folder MATCHES "/vexload(/|$)" AND IS_DIRECTORY "${folder}")
    file(GLOB left LIST_DIRECTORIES true "${folder}/*")
    if(left)
      break()
    endif()
    message(STATUS "Removing the empty folder ${folder}")
    file(REMOVE_RECURSE "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()

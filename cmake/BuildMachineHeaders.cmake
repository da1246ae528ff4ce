# A cross build takes the header-only CLI11 and nlohmann-json from the build
# machine (Debian: libcli11-dev, nlohmann-json3-dev). Their folders are linked
# into the build tree one by one, since the build machine's include folder as
# a whole would hide the target's own C library headers.
if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

set(VEXLOAD_BUILD_MACHINE_HEADERS ${CMAKE_BINARY_DIR}/build-machine-headers)
foreach(package IN ITEMS "CLI11|CLI/CLI.hpp|CLI" "nlohmann_json|nlohmann/json.hpp|nlohmann")
  string(REPLACE "|" ";" package "${package}")
  list(GET package 0 target_namespace)
  list(GET package 1 header)
  list(GET package 2 folder)
  find_path(VEXLOAD_${target_namespace}_INCLUDE_DIR ${header} PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VEXLOAD_${target_namespace}_INCLUDE_DIR OR TARGET ${target_namespace}::${target_namespace})
    continue()
  endif()
  file(MAKE_DIRECTORY ${VEXLOAD_BUILD_MACHINE_HEADERS})
  if(NOT EXISTS ${VEXLOAD_BUILD_MACHINE_HEADERS}/${folder})
    file(CREATE_LINK ${VEXLOAD_${target_namespace}_INCLUDE_DIR}/${folder} ${VEXLOAD_BUILD_MACHINE_HEADERS}/${folder}
         SYMBOLIC)
  endif()
  add_library(${target_namespace}::${target_namespace} INTERFACE IMPORTED)
  set_target_properties(${target_namespace}::${target_namespace} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${VEXLOAD_BUILD_MACHINE_HEADERS})
endforeach()

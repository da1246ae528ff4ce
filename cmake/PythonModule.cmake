# The Python package vexload: the extension module _vexload
# (host/python_module.cpp, over pybind11) and the package's own files
# (host/python/vexload), together in build/python/vexload, so that
# PYTHONPATH=build/python imports it. Built when a Python 3 with NumPy, its
# headers and pybind11's CMake files are found (Debian: python3-dev,
# python3-numpy, pybind11-dev).
#
# `cmake --install build` copies the package into VEXLOAD_PYTHON_INSTALL_DIR,
# by default that Python's user site-packages.
option(VEXLOAD_PYTHON "Build the Python module when pybind11 and NumPy are found" ON)
if(NOT VEXLOAD_PYTHON)
  return()
endif()
if(VEXLOAD_SANITIZE OR VEXLOAD_FUZZ)
  # A Python that is not sanitized cannot load a sanitized module.
  message(STATUS "sanitized build: the Python module is not built")
  return()
endif()

# The Python the module is built for: the first python3 on the PATH, then the
# system's, that has NumPy, pybind11 and its own headers.
set(VEXLOAD_PYTHON_EXECUTABLE "" CACHE FILEPATH "Python 3 that the module is built for")
set(vexload_python_probe [=[
import os, sysconfig, numpy, pybind11
assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
]=])
if(NOT VEXLOAD_PYTHON_EXECUTABLE)
  find_program(VEXLOAD_PYTHON3_IN_PATH NAMES python3)
  foreach(candidate ${VEXLOAD_PYTHON3_IN_PATH} /usr/bin/python3)
    if(EXISTS ${candidate})
      execute_process(COMMAND ${candidate} -c "${vexload_python_probe}"
                      RESULT_VARIABLE unusable OUTPUT_QUIET ERROR_QUIET)
      if(NOT unusable)
        set(VEXLOAD_PYTHON_EXECUTABLE ${candidate} CACHE FILEPATH "Python 3 that the module is built for" FORCE)
        break()
      endif()
    endif()
  endforeach()
endif()
if(NOT VEXLOAD_PYTHON_EXECUTABLE)
  message(STATUS "no Python 3 with NumPy, pybind11 and Python.h: the Python module is not built")
  return()
endif()

execute_process(COMMAND ${VEXLOAD_PYTHON_EXECUTABLE} -c "import pybind11; print(pybind11.get_cmake_dir())"
                OUTPUT_VARIABLE vexload_pybind11_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(PYTHON_EXECUTABLE ${VEXLOAD_PYTHON_EXECUTABLE})  # the Python that pybind11 builds for
find_package(pybind11 CONFIG QUIET HINTS ${vexload_pybind11_dir})
if(NOT pybind11_FOUND)
  message(STATUS "pybind11's CMake files not found: the Python module is not built")
  return()
endif()

set(VEXLOAD_PYTHON_DIR ${CMAKE_BINARY_DIR}/python)
# NO_EXTRAS: no link-time optimisation of the one source, nor stripping.
pybind11_add_module(vexload_python_module MODULE NO_EXTRAS host/python_module.cpp)
target_link_libraries(vexload_python_module PRIVATE vexload_core)
set_target_properties(vexload_python_module PROPERTIES
  OUTPUT_NAME _vexload LIBRARY_OUTPUT_DIRECTORY ${VEXLOAD_PYTHON_DIR}/vexload)

set(vexload_python_files __init__.py __init__.pyi dask.py dask.pyi py.typed)
set(vexload_python_copies "")
foreach(file ${vexload_python_files})
  add_custom_command(OUTPUT ${VEXLOAD_PYTHON_DIR}/vexload/${file}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/host/python/vexload/${file}
            ${VEXLOAD_PYTHON_DIR}/vexload/${file}
    DEPENDS ${PROJECT_SOURCE_DIR}/host/python/vexload/${file})
  list(APPEND vexload_python_copies ${VEXLOAD_PYTHON_DIR}/vexload/${file})
endforeach()
add_custom_target(vexload_python_package ALL DEPENDS ${vexload_python_copies})
add_dependencies(vexload_python_module vexload_python_package)
set(VEXLOAD_PYTHON_MODULE_BUILT TRUE)

execute_process(COMMAND ${VEXLOAD_PYTHON_EXECUTABLE} -c "import site; print(site.getusersitepackages())"
                OUTPUT_VARIABLE vexload_user_site OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(VEXLOAD_PYTHON_INSTALL_DIR ${vexload_user_site} CACHE PATH
    "Where cmake --install puts the Python package vexload (default: the user site-packages)")
install(TARGETS vexload_python_module LIBRARY DESTINATION ${VEXLOAD_PYTHON_INSTALL_DIR}/vexload COMPONENT python)
list(TRANSFORM vexload_python_files PREPEND ${PROJECT_SOURCE_DIR}/host/python/vexload/)
install(FILES ${vexload_python_files} DESTINATION ${VEXLOAD_PYTHON_INSTALL_DIR}/vexload COMPONENT python)

# Python 3, found once: the first python3 on the PATH, then the system's, that
# has NumPy (the vexinfo tests read .npy files back with it; a cross build
# runs them with the build machine's Python).
#   VEXLOAD_PYTHON_EXECUTABLE        that Python, or empty
#   VEXLOAD_PYTHON_CAN_BUILD_MODULE  it also has pybind11 and Python.h
set(VEXLOAD_PYTHON_EXECUTABLE "" CACHE FILEPATH "Python 3 with NumPy that the module is built for and tests run with")
set(VEXLOAD_PYTHON_CAN_BUILD_MODULE FALSE)
if(NOT VEXLOAD_PYTHON_EXECUTABLE)
  find_program(VEXLOAD_PYTHON3_IN_PATH NAMES python3 NO_CMAKE_FIND_ROOT_PATH)
  foreach(candidate ${VEXLOAD_PYTHON3_IN_PATH} /usr/bin/python3)
    if(EXISTS ${candidate})
      execute_process(COMMAND ${candidate} -c "import numpy" RESULT_VARIABLE no_numpy OUTPUT_QUIET ERROR_QUIET)
      if(NOT no_numpy)
        set(VEXLOAD_PYTHON_EXECUTABLE ${candidate} CACHE FILEPATH
            "Python 3 with NumPy that the module is built for and tests run with" FORCE)
        break()
      endif()
    endif()
  endforeach()
endif()
if(VEXLOAD_PYTHON_EXECUTABLE AND NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND ${VEXLOAD_PYTHON_EXECUTABLE} -c [=[
import os, sysconfig, pybind11
assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
]=] RESULT_VARIABLE unusable OUTPUT_QUIET ERROR_QUIET)
  if(NOT unusable)
    set(VEXLOAD_PYTHON_CAN_BUILD_MODULE TRUE)
  endif()
endif()

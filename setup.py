"""Builds the extension module vexload._vexload from the library's sources
(library_sources.txt) and the sources of host/python; the package's Python files
come from host/python/vexload. The metadata is in pyproject.toml.

The build writes nothing into the sources: the objects, the built package,
the wheel's staging and vexload.egg-info go to a temporary folder, removed when
the build ends, and never to build/, where the CMake build lives. A
vexload.egg-info kept beside this file would also put into every source archive
the files of the archives made before it. VEXLOAD_BUILD_JOBS sets how many
sources compile at once (default: one per processor)."""
import os
import re
import shutil
import sys
import tempfile

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup
from setuptools.command.build import build
from setuptools.command.egg_info import egg_info

ROOT = os.path.dirname(os.path.abspath(__file__))


def read(name):
    with open(os.path.join(ROOT, name), encoding="utf-8") as file:
        return file.read()


def version():
    """The version number of the library's version text, as CMakeLists.txt reads it."""
    match = re.search(r"\$Version: ([0-9]+(?:\.[0-9]+)*)\$", read("include/vexload/vexload.h"))
    if not match:
        sys.exit("setup.py: no $Version: N.N$ in include/vexload/vexload.h")
    return match.group(1)


def library_sources():
    """The sources of library_sources.txt, one a line, comments left out."""
    lines = (line.strip() for line in read("library_sources.txt").splitlines())
    return [line for line in lines if line.endswith(".cpp") and not line.startswith("#")]


class OutOfTreeBuild(build):
    """The build command, with its folders (objects, the built package, the
    wheel's staging) under a temporary folder unless --build-base names one."""

    def initialize_options(self):
        super().initialize_options()
        self.build_base = TEMPORARY_BUILD_BASE


class OutOfTreeEggInfo(egg_info):
    """The egg-info folder, made anew in the temporary folder unless
    --egg-base names one."""

    def initialize_options(self):
        super().initialize_options()
        self.egg_base = TEMPORARY_BUILD_BASE


# Setuptools' and the compiler's own flags come from the Python it builds for
# (sysconfig's CFLAGS, -O2); -O3 is the optimisation of CMake's Release build,
# where the decoders' speed is measured.
optimisation = ["/O2"] if sys.platform == "win32" else ["-O3"]
extension = Pybind11Extension(
    "vexload._vexload",
    sources=library_sources() + ["host/python/module.cpp", "host/python/opened_file_binding.cpp"],
    include_dirs=["include", "."],
    libraries=["zlib" if sys.platform == "win32" else "z"],
    extra_compile_args=optimisation,
    cxx_std=20,
)

ParallelCompile("VEXLOAD_BUILD_JOBS").install()
TEMPORARY_BUILD_BASE = tempfile.mkdtemp(prefix="vexload-build-")
try:
    setup(
        version=version(),
        packages=["vexload"],
        package_dir={"vexload": "host/python/vexload"},
        package_data={"vexload": ["py.typed", "*.pyi"]},
        ext_modules=[extension],
        cmdclass={"build": OutOfTreeBuild, "egg_info": OutOfTreeEggInfo},
        zip_safe=False,
    )
finally:
    shutil.rmtree(TEMPORARY_BUILD_BASE, ignore_errors=True)

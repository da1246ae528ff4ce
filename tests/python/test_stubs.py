"""The package's stubs (__init__.pyi, dask.pyi) against the package as it runs:
mypy's stubtest over the vexload that the tests import."""
import importlib.util
import os
import site
import subprocess
import sys

import pytest

import vexload


def test_the_stubs_agree_with_the_package_at_run_time(tmp_path):
    if importlib.util.find_spec("mypy") is None or importlib.util.find_spec("mypy.stubtest") is None:
        pytest.skip(f"no mypy for {sys.executable} (Debian: mypy)")
    package_folder = os.path.dirname(os.path.dirname(os.path.abspath(vexload.__file__)))
    environment = dict(os.environ)
    # An installed package is found by mypy itself, which refuses site-packages
    # on its search path; a package elsewhere is named to it.
    if package_folder not in map(os.path.abspath, site.getsitepackages()):
        environment.update(MYPYPATH=package_folder,
                           PYTHONPATH=os.pathsep.join(filter(None, [package_folder, os.environ.get("PYTHONPATH")])))
    # In tmp_path, where mypy leaves its cache.
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", "vexload"], cwd=tmp_path, env=environment,
                            capture_output=True, text=True, timeout=240)
    print(result.stdout)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.startswith("Success: no issues found")

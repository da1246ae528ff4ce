"""Installs the Python package as its users do and loads a file with it in a
process that never saw the build tree.

    install_test.py venv PYTHON SOURCE BUILD VENV VEXWRITE
        makes VENV (with the system's site-packages, for NumPy, setuptools and
        pybind11), pip-installs SOURCE into it offline with the system's build
        backend, then imports vexload with VENV's Python from a new folder
        outside both trees, with no PYTHONPATH, and loads a file there. VENV is
        what the pytest tests then run with.
    install_test.py wheel PYTHON SOURCE BUILD VENV VEXWRITE
        builds a wheel with "python -m build --wheel --no-isolation", checks
        what it holds, installs it with VENV's pip into a folder (--target) and
        imports it from there, with PYTHON, from a new folder; then builds a
        source archive and a wheel from it (python -m build --no-isolation).

Both print every command they run and its output, and check that the build
left nothing in SOURCE, nor in its temporary folder. PYTHON is the system's Python 3 with NumPy; VEXLOAD_VERSION is the
version the wheel must carry.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

SAMPLE_FILE = [
    {"bufferHeader": {"bufferFormat": -4, "packType": 2, "sizeX": 8, "sizeY": 3, "sizeZ": 1, "sizeF": 2}},
    {"deflate": {"class": "uint16", "samples": [(7 * i * i + 3) % 65536 for i in range(48)]}},
    {"attribute": {"type": "scaleX", "lines": ["0.5 -1", "mm", "position"]}},
    {"attribute": {"type": "scaleY", "lines": ["0.25 0", "px", "height"]}},
    {"attribute": {"type": "scaleF", "lines": ["0.5 0", "s", "time"]}},
]

# load_sample.py INSTALLED SOURCE BUILD, run in the folder of sample.img: a
# module that is not linked with zlib, or a package that is not the one
# installed in INSTALLED, fails here.
LOAD_SAMPLE = """import os, sys
import vexload

print("vexload", vexload.VERSION.split()[1].rstrip("$"), "from", vexload.__file__)
installed, trees = os.path.realpath(sys.argv[1]), [os.path.realpath(tree) for tree in sys.argv[2:]]
package = os.path.dirname(os.path.realpath(vexload.__file__))
assert package.startswith(installed + os.sep), (package, installed)
assert os.path.dirname(os.path.realpath(vexload._vexload.__file__)) == package, vexload._vexload.__file__
for entry in map(os.path.realpath, filter(None, sys.path)):
    if entry != installed and not entry.startswith(installed + os.sep):
        assert not any(entry == tree or entry.startswith(tree + os.sep) for tree in trees), ("on sys.path", entry)
r = vexload.load("sample.img")
print("sample.img:", r.Data.dtype, r.Data.shape, "ScaleX", r.ScaleX, "UnitX", r.UnitX)
assert r.Data.dtype == "uint16" and r.Data.shape == (8, 6), (r.Data.dtype, r.Data.shape)
assert r.Data.flatten(order="F").tolist() == [(7 * i * i + 3) % 65536 for i in range(48)]
assert r.ScaleX == (0.5, -1.0) and r.UnitX == "mm" and r.Source == "sample.img"
"""


# open_exported.py, run after "vexload convert" and "vexload references" in
# the folder of sample.img: the files those wrote, opened with zarr, tifffile
# and xarray alone, their metadata printed; then sample.img itself through
# the xarray engine that the package's entry point registers, the dataset
# printed.
OPEN_EXPORTED = """import json
import numpy, tifffile, xarray, zarr

expected = numpy.array([(7 * i * i + 3) % 65536 for i in range(48)], numpy.uint16).reshape(2, 3, 8)
group = zarr.open_group("sample.ome.zarr", mode="r")
print("OME-Zarr sample.ome.zarr:", group["0"].shape, group["0"].dtype, "chunks", group["0"].chunks)
print(json.dumps(group.attrs["multiscales"], indent=1))
kept = group.attrs["vexload"]
print("fields kept:", ", ".join(kept["fields"]), "; unit words kept:", kept["unmapped_units"])
assert (group["0"][:] == expected).all()
with tifffile.TiffFile("sample.ome.tif") as tiff:
    series = tiff.series[0]
    print("OME-TIFF sample.ome.tif: is_ome", tiff.is_ome, "axes", series.axes, series.shape, series.dtype)
    print(tiff.ome_metadata)
    assert tiff.is_ome and series.axes == "TYX" and (series.asarray() == expected).all()
dataset = xarray.open_dataset("reference://", engine="zarr",
                              backend_kwargs={"consolidated": False, "storage_options": {"fo": "sample.json"}})
print("the chunk index sample.json through xarray:", dataset)
assert (dataset["images"].values == expected).all()
dataset = xarray.open_dataset("sample.img", engine="vexload")
print('xarray.open_dataset("sample.img", engine="vexload"):', dataset)
assert type(xarray.backends.list_engines()["vexload"]).__module__ == "vexload._xarray_backend"
assert dataset["images"].dims == ("image", "y", "x") and (dataset["images"].values == expected).all()
assert dataset["x"].values.tolist() == [0.5 * i - 1 for i in range(8)] and dataset["x"].attrs["units"] == "mm"
assert dataset.attrs["UnitY"] == "px" and dataset.attrs["Source"] == "sample.img"
assert (dataset["images"][1, 1:3, 2:5].values == expected[1, 1:3, 2:5]).all()
"""


def run(command, cwd=None, env=None):
    """Runs command, showing it and its output; stops at a failure."""
    shown = " ".join(command)
    print(f"$ {'cd ' + cwd + ' && ' if cwd else ''}{shown}", flush=True)
    result = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(result.stdout, end="" if result.stdout.endswith("\n") or not result.stdout else "\n", flush=True)
    if result.returncode != 0:
        sys.exit(f"FAILED with exit status {result.returncode}: {shown}")
    return result.stdout


def clean_environment(temporary=None):
    """This environment, without a way to find the build tree's package, and
    with pip told to read no configuration and to fetch nothing."""
    env = {name: value for name, value in os.environ.items()
           if name not in ("PYTHONPATH", "PYTHONHOME") and not name.startswith("PIP_")}
    env.update(PYTHONNOUSERSITE="1", PYTHONDONTWRITEBYTECODE="1", PIP_CONFIG_FILE=os.devnull,
               PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    if temporary:
        env["TMPDIR"] = temporary
    return env


def source_listing(source, build):
    """The source tree's top-level entries, and what is in the folder where
    setuptools would put its build by default, leaving out this build."""
    top = {name for name in os.listdir(source)
           if os.path.realpath(os.path.join(source, name)) != os.path.realpath(build)}
    default_build = os.path.join(source, "build")
    inside = set(os.listdir(default_build)) if os.path.isdir(default_build) else set()
    return top, {name for name in inside if re.match(r"(lib|temp|bdist)\.", name)}


def check_source_untouched(before, source, build):
    top, setuptools_build = source_listing(source, build)
    new = sorted(top - before[0])
    assert not new, f"the build wrote {new} into {source}"
    assert not setuptools_build - before[1], f"the build wrote {sorted(setuptools_build)} into {source}/build"


def check_temporary_empty(temporary):
    left = os.listdir(temporary)
    assert not left, f"the build left {left} in its temporary folder"
    print("The build left nothing in its temporary folder, nor in the source tree.")


def import_and_load(python, installed, source, build, vexwrite, env):
    """Writes sample.img and load_sample.py in a new folder outside both trees
    and runs load_sample.py there."""
    elsewhere = tempfile.mkdtemp(prefix="vexload-elsewhere-")
    try:
        description = os.path.join(elsewhere, "sample.json")
        with open(description, "w") as file:
            json.dump({"segments": SAMPLE_FILE}, file)
        subprocess.run([vexwrite, description, os.path.join(elsewhere, "sample.img")], check=True)
        os.remove(description)
        with open(os.path.join(elsewhere, "load_sample.py"), "w") as file:
            file.write(LOAD_SAMPLE)
        run([python, "load_sample.py", installed, source, build], cwd=elsewhere, env=env)
        command = os.path.join(installed, "bin", "vexload")
        if os.path.exists(command):  # the console script of a venv
            for arguments in (["convert", "sample.img", "sample.ome.zarr"], ["convert", "sample.img", "sample.ome.tif"],
                              ["references", "sample.img", "sample.json"]):
                run([command, *arguments], cwd=elsewhere, env=env)
            with open(os.path.join(elsewhere, "open_exported.py"), "w") as file:
                file.write(OPEN_EXPORTED)
            run([python, "open_exported.py"], cwd=elsewhere, env=env)
    finally:
        shutil.rmtree(elsewhere)


def install_into_venv(python, source, build, venv, vexwrite):
    shutil.rmtree(venv, ignore_errors=True)
    temporary = tempfile.mkdtemp(prefix="tmp-", dir=os.path.dirname(venv))
    env = clean_environment(temporary)
    before = source_listing(source, build)
    run([python, "-m", "venv", "--system-site-packages", venv], env=env)
    pip = os.path.join(venv, "bin", "pip")
    run([pip, "install", "--no-build-isolation", "--no-index", source], env=env)
    check_source_untouched(before, source, build)
    check_temporary_empty(temporary)
    os.rmdir(temporary)
    import_and_load(os.path.join(venv, "bin", "python"), venv, source, build, vexwrite, clean_environment())


def check_wheel(path, version):
    names = zipfile.ZipFile(path).namelist()
    print("The wheel holds:", " ".join(sorted(names)))
    package = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host", "python", "vexload")
    for name in sorted(f"vexload/{name}" for name in os.listdir(package) if name.endswith((".py", ".pyi"))) + [
            "vexload/py.typed", f"vexload-{version}.dist-info/LICENSE"]:
        assert name in names, f"{name} is not in the wheel"
    entry_points = zipfile.ZipFile(path).read(f"vexload-{version}.dist-info/entry_points.txt").decode().splitlines()
    for group, entry in (("[console_scripts]", "vexload = vexload.cli:main"),
                         ("[numcodecs.codecs]", "vexload = vexload.zarr_codec:VexloadCodec"),
                         ("[xarray.backends]", "vexload = vexload._xarray_backend:VexloadBackendEntrypoint")):
        assert entry in entry_points[entry_points.index(group):], f"no {entry!r} under {group} in entry_points.txt"
    modules = [name for name in names if re.fullmatch(r"vexload/_vexload\..*(so|pyd)", name)]
    assert len(modules) == 1, "no extension module"
    assert all(name.startswith(("vexload/", f"vexload-{version}.dist-info/")) for name in names), names
    metadata = zipfile.ZipFile(path).read(f"vexload-{version}.dist-info/METADATA").decode()
    for line in [f"Version: {version}", "License: MIT", "Requires-Python: >=3.9", "Requires-Dist: numpy"]:
        assert line in metadata.splitlines(), f"no {line!r} in the wheel's METADATA"
    # A Python that has zlib built in resolves the module's inflate calls
    # even when the module does not name zlib; others do not.
    readelf = shutil.which("readelf")
    if sys.platform.startswith("linux") and readelf:
        with tempfile.TemporaryDirectory() as folder:
            module = zipfile.ZipFile(path).extract(modules[0], folder)
            dynamic = subprocess.run([readelf, "-d", module], check=True, capture_output=True, text=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*?)\]", dynamic)
        print("The extension module needs:", " ".join(needed))
        assert any(name.startswith("libz.so") for name in needed), "the extension module is not linked with zlib"


def build_wheel(python, source, build, venv, vexwrite):
    work = os.path.join(os.path.dirname(venv), "wheel")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "tmp"))
    env = clean_environment(os.path.join(work, "tmp"))
    before = source_listing(source, build)
    output = run([python, "-m", "build", "--wheel", "--no-isolation", "--outdir", os.path.join(work, "dist"), source],
                 env=env)
    check_source_untouched(before, source, build)
    check_temporary_empty(os.path.join(work, "tmp"))
    version = os.environ["VEXLOAD_VERSION"]  # as CMake reads it from the library's version text
    wheels = os.listdir(os.path.join(work, "dist"))
    assert len(wheels) == 1 and wheels[0].startswith(f"vexload-{version}-"), (wheels, output)
    wheel = os.path.join(work, "dist", wheels[0])
    check_wheel(wheel, version)
    target = os.path.join(work, "target")
    run([os.path.join(venv, "bin", "pip"), "install", "--no-deps", "--target", target, wheel], env=env)
    import_and_load(python, target, source, build, vexwrite, dict(clean_environment(), PYTHONPATH=target))

    # python -m build without --wheel: a source archive, and a wheel built
    # from it alone, which fails when the archive leaves out a file it needs.
    before = source_listing(source, build)
    run([python, "-m", "build", "--no-isolation", "--outdir", os.path.join(work, "sdist"), source], env=env)
    check_source_untouched(before, source, build)
    check_temporary_empty(os.path.join(work, "tmp"))
    built = sorted(os.listdir(os.path.join(work, "sdist")))
    assert len(built) == 2 and built[1] == f"vexload-{version}.tar.gz", built
    check_wheel(os.path.join(work, "sdist", built[0]), version)
    shutil.rmtree(work)


def main():
    mode, python, source, build, venv, vexwrite = sys.argv[1:]
    {"venv": install_into_venv, "wheel": build_wheel}[mode](python, source, build, venv, vexwrite)
    print("PASSED")


if __name__ == "__main__":
    main()

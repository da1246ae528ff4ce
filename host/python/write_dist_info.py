"""write_dist_info.py PYPROJECT FOLDER VERSION: the package's metadata and entry
points (the xarray engine, the zarr codec, the command) as pip installs them,
in FOLDER (a vexload-VERSION.dist-info beside the package in build/python), so
that PYTHONPATH=build/python finds them too. The entry points are read from
pyproject.toml, their one list."""
import os
import sys
import tomllib

pyproject, folder, version = sys.argv[1:]
with open(pyproject, "rb") as file:
    project = tomllib.load(file)["project"]
groups = dict(project.get("entry-points", {}))
if "scripts" in project:
    groups["console_scripts"] = project["scripts"]
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "METADATA"), "w") as file:
    file.write(f"Metadata-Version: 2.1\nName: {project['name']}\nVersion: {version}\n")
with open(os.path.join(folder, "entry_points.txt"), "w") as file:
    for group, entries in groups.items():
        file.write(f"[{group}]\n" + "".join(f"{name} = {target}\n" for name, target in entries.items()) + "\n")

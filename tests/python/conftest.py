"""What the Python module's tests share: the test file writer and the Octave MEX file.

The tests run against the package as pip installed it into the venv
VEXLOAD_VENV (python.install makes it), with that venv's Python. CTest sets
VEXLOAD_VENV, VEXWRITE (the writer), and, when the Octave MEX file is built,
VEXLOAD_MEX_DIR (its folder) and VEXLOAD_OCTAVE_BATCH (the one Octave command
line). By hand, after ctest -R python.install:

    VEXLOAD_VENV=build/tests/python/venv VEXWRITE=build/bin/vexwrite \
      build/tests/python/venv/bin/python -m pytest tests/python
Without the MEX file CTest leaves out the tests marked "octave"
(-m "not octave").

A run in which a test was skipped and none failed exits with status 77, which
CTest counts as skipped: a skipped test is never reported as passed. pytest's
-rs lists each skip with its reason.
"""
import json
import os
import subprocess

import pytest

import vexload

VEXWRITE = os.environ.get("VEXWRITE")
MEX_DIR = os.environ.get("VEXLOAD_MEX_DIR")
OCTAVE_BATCH = os.environ.get("VEXLOAD_OCTAVE_BATCH")
VENV = os.environ.get("VEXLOAD_VENV")

assert VENV, "VEXLOAD_VENV is not set: the tests run against the package installed in that venv"
assert os.path.realpath(vexload.__file__).startswith(os.path.realpath(VENV) + os.sep), (
    f"vexload is imported from {vexload.__file__}, not from the venv {VENV}")


def write_file(path, segments):
    """Writes the file of these vexwrite segments at path and returns path."""
    description = os.fsencode(path) + b".json"
    with open(description, "w") as file:
        json.dump({"segments": segments}, file, allow_nan=False)
    run_helper([VEXWRITE, description, path])
    os.remove(description)
    return path


def run_helper(command):
    """Runs a helper program that must succeed; a failure names the command, its exit status and its
    standard error."""
    result = subprocess.run(command, capture_output=True)
    if result.returncode != 0:
        raise AssertionError(f"{subprocess.list2cmdline(map(os.fsdecode, command))} exited with {result.returncode}; "
                             f"standard error:\n{os.fsdecode(result.stderr) or '(empty)'}")
    return result


SKIPPED_STATUS = 77  # CTest's SKIP_RETURN_CODE for these tests


def pytest_configure(config):
    config.addinivalue_line("markers", "octave: compares with what Octave loads (needs the Octave MEX file)")


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if exitstatus == pytest.ExitCode.OK and reporter is not None and reporter.stats.get("skipped"):
        session.exitstatus = SKIPPED_STATUS


@pytest.fixture
def write(tmp_path):
    """write(name, segments) -> the path of a new file of these segments under tmp_path."""
    if not VEXWRITE:
        pytest.skip("VEXWRITE is not set")
    return lambda name, segments: write_file(os.path.join(tmp_path, name), segments)


def octave_records(paths, folder):
    """What Octave's vexload returns for each file: a dict of the 31 fields, texts
    as byte lists, numbers as lists of floats, Data as (class, size, raw bytes)."""
    script = [f"addpath('{MEX_DIR}');"]
    for index, path in enumerate(paths):
        out = os.path.join(folder, f"octave{index}")
        script.append(f"""
          s = vexload('{path}');
          fid = fopen('{out}.txt', 'w');
          for name = fieldnames(s)'
            value = s.(name{{1}});
            if strcmp(name{{1}}, 'Data')
              fprintf(fid, 'Data\\n%s %d %d\\n', class(value), size(value));
              data = fopen('{out}.bin', 'w'); fwrite(data, value, class(value)); fclose(data);
            else
              fprintf(fid, '%s\\n', name{{1}});
              if ischar(value)
                fprintf(fid, '%d ', double(value));
              else
                fprintf(fid, '%.17g ', value);
              end
              fprintf(fid, '\\n');
            end
          end
          fclose(fid);""")
    result = subprocess.run([OCTAVE_BATCH, "--eval", "\n".join(script)], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    records = []
    for index in range(len(paths)):
        out = os.path.join(folder, f"octave{index}")
        with open(out + ".txt") as file:
            lines = file.read().split("\n")
        record = {}
        for name, value in zip(lines[0::2], lines[1::2]):
            if name == "Data":
                class_name, rows, columns = value.split()
                with open(out + ".bin", "rb") as file:
                    record[name] = (class_name, (int(rows), int(columns)), file.read())
            else:
                record[name] = [float(word) for word in value.split()]
        records.append(record)
    return records

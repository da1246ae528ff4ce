#!/usr/bin/env python3
"""Ctrl-C in Octave while vexload waits or reads without end, through one
build (the MEX file or the oct-file), in one interactive Octave session:

  a FIFO whose writer sent 100 header bytes and stalls,
  a FIFO that no writer opens,
  a valid file followed by endless bytes of /dev/urandom as its attributes.

For each, SIGINT must bring Octave back to its prompt within a generous
bound, with the FIFO no longer open in Octave, as many descriptors open as
before and the writer gone; afterwards the session loads a file as usual.
Prints the time from SIGINT to the prompt for each case.

Then a large raw file (512 MiB by default, sparse: its reads are quick, so
that what follows them shows), loaded once whole and then interrupted at a
fifth, half and four fifths of that load's time. The oct-file hands its array
to Octave as it is; Octave copies the array of a MEX file into its own after
the MEX file returns, and nothing stops that copy: a SIGINT that comes during
it waits for its end. Prints the load's time and the time from each SIGINT to
the prompt; the prompt must come back within the bound (for the MEX file,
the bound after the whole load's time), with as many descriptors open.

  interrupt_loads.py VEXLOAD_DIR VEXWRITE OCTAVE_BATCH [LARGE_MIB]
"""
import errno
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

BOUND_SECONDS = 3.0  # only against a load that goes on after Ctrl-C
SMALL = {"segments": [
    {"bufferHeader": {"bufferFormat": -4, "packType": 0, "sizeX": 4, "sizeY": 2}},
    {"raw": {"class": "uint16", "samples": [1, 2, 3, 4, 5, 6, 7, 8]}}]}


def wait_for_file(path, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path) as file:
                text = file.read()
            if text.endswith("\n"):
                return text.split()
        time.sleep(0.01)
    return None


def has_reader(fifo):
    try:
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        return True
    except OSError as error:
        return error.errno != errno.ENXIO


def interrupt_large_loads(octave, folder, mark, pid, descriptors, vexwrite, mib, mex):
    """The large raw file: its whole load, then SIGINT at fractions of its time.
    A loop without end follows each load on its line, so that a SIGINT that
    comes after the load ends the loop, never a later statement."""
    path = os.path.join(folder, "large.img")
    header = {"bufferFormat": -4, "packType": 0, "sizeX": 4096, "sizeY": mib * 128}
    with open(path + ".json", "w") as file:
        json.dump({"segments": [{"bufferHeader": header}]}, file)
    subprocess.run([vexwrite, path + ".json", path], check=True)
    os.truncate(path, 256 + (mib << 20))
    seconds = None
    for attempt in range(2):  # the first load also takes Octave's memory
        name = f"large.{attempt}"
        octave.stdin.write(mark(name + ".loading") + f"s = vexload('{path}'); " + mark(name + ".loaded") +
                           "clear s;\n")
        octave.stdin.flush()
        loading = wait_for_file(os.path.join(folder, name + ".loading"), 60)
        loaded = wait_for_file(os.path.join(folder, name + ".loaded"), 120)
        if loading is None or loaded is None:
            return [f"large raw file: the load of {mib} MiB did not end"]
        seconds = float(loaded[0]) - float(loading[0])
    print(f"large raw file, {mib} MiB: the whole load {seconds:.3f} s")
    bound = BOUND_SECONDS + (seconds if mex else 0)
    failures = []
    for fraction in (0.2, 0.5, 0.8):
        name = f"large.{fraction}"
        octave.stdin.write(mark(name + ".loading") + f"s = vexload('{path}'); " + mark(name + ".loaded").rstrip("\n") +
                           " while true, end\n")
        octave.stdin.flush()
        loading = wait_for_file(os.path.join(folder, name + ".loading"), 30)
        if loading is None:
            return failures + ["large raw file: Octave did not start the load"]
        time.sleep(max(0.0, float(loading[0]) + fraction * seconds - time.time()))
        interrupted = time.time()
        os.kill(pid, signal.SIGINT)
        octave.stdin.write(mark(name + ".back") + f"fid = fopen('{folder}/{name}.kept', 'w'); "
                           "fprintf(fid, '%d\\n', exist('s', 'var')); fclose(fid); clear s;\n")
        octave.stdin.flush()
        back = wait_for_file(os.path.join(folder, name + ".back"), 90)
        kept = wait_for_file(os.path.join(folder, name + ".kept"), 30)
        if back is None or kept is None:
            return failures + ["large raw file: no prompt within 90 s of SIGINT"]
        waited = float(back[0]) - interrupted
        loaded = wait_for_file(os.path.join(folder, name + ".loaded"), 0)
        if loaded is not None and float(loaded[0]) < interrupted:
            phase = "after the load"
        elif kept != ["0"]:
            phase = "its result kept"
        else:
            phase = "the load stopped"
        print(f"large raw file, {mib} MiB: SIGINT {interrupted - float(loading[0]):.3f} s into the load, prompt "
              f"after {waited:.3f} s ({phase})")
        if waited > bound:
            failures.append(f"large raw file: {waited:.3f} s from SIGINT to the prompt")
        # A SIGINT just after the load may stop the mark after it between its
        # fopen and its fclose: that file of the test's own stays open.
        after_load = os.path.realpath(os.path.join(folder, name + ".loaded"))
        marks = sum(1 for fd in os.listdir(f"/proc/{pid}/fd") if os.path.realpath(f"/proc/{pid}/fd/{fd}") == after_load)
        if int(back[1]) - marks != int(descriptors):
            failures.append(f"large raw file: {back[1]} descriptors open after ({marks} of them the mark after the "
                            f"load), {descriptors} before")
    os.remove(path)
    return failures


def main():
    vexload_dir, vexwrite, octave_batch = sys.argv[1:4]
    folder = tempfile.mkdtemp(prefix="vexload-interrupts-")
    small = os.path.join(folder, "small.img")
    with open(small + ".json", "w") as file:
        json.dump(SMALL, file)
    subprocess.run([vexwrite, small + ".json", small], check=True)
    with open(small, "rb") as file:
        content = file.read()

    def mark(name):
        # The time and the open descriptors, as Octave sees them, in a file.
        path = os.path.join(folder, name)
        return (f"n = numel(readdir('/proc/self/fd')); fid = fopen('{path}', 'w'); "
                f"fprintf(fid, '%.6f %d\\n', time(), n); fclose(fid);\n")

    octave = subprocess.Popen([octave_batch, "--interactive"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, start_new_session=True)
    failures = []
    try:
        octave.stdin.write(f"addpath('{vexload_dir}'); pid = getpid(); "
                           f"fid = fopen('{folder}/pid', 'w'); fprintf(fid, '%d\\n', pid); fclose(fid);\n")
        octave.stdin.write(mark("start"))
        octave.stdin.flush()
        pid = wait_for_file(os.path.join(folder, "pid"), 60)
        start = wait_for_file(os.path.join(folder, "start"), 60)
        if pid is None or start is None:
            raise RuntimeError("Octave did not start")
        pid = int(pid[0])
        for case in ("stalled writer", "no writer", "endless attributes"):
            name = case.replace(" ", "_")
            fifo = os.path.join(folder, name + ".fifo")
            os.mkfifo(fifo)
            release = threading.Event()
            feeder = None
            if case == "stalled writer":
                def stall():
                    with open(fifo, "wb", buffering=0) as out:
                        out.write(content[:100])
                        release.wait(60)
                feeder = threading.Thread(target=stall, daemon=True)
                feeder.start()
            elif case == "endless attributes":
                feeder = subprocess.Popen(["sh", "-c", 'exec cat "$1" /dev/urandom > "$2"', "sh", small, fifo])
            octave.stdin.write(mark(name + ".loading") + f"s = vexload('{fifo}'); " + mark(name + ".loaded"))
            octave.stdin.flush()
            if wait_for_file(os.path.join(folder, name + ".loading"), 30) is None:
                raise RuntimeError(f"{case}: Octave did not start the load")
            time.sleep(0.5)  # waiting or reading by now
            interrupted = time.time()
            os.kill(pid, signal.SIGINT)
            octave.stdin.write(mark(name + ".back"))
            octave.stdin.flush()
            back = wait_for_file(os.path.join(folder, name + ".back"), 30)
            if back is None:
                failures.append(f"{case}: no prompt within 30 s of SIGINT")
                break
            seconds = float(back[0]) - interrupted
            print(f"{case}: SIGINT to prompt {seconds:.3f} s")
            if seconds > BOUND_SECONDS:
                failures.append(f"{case}: {seconds:.3f} s from SIGINT to the prompt")
            if os.path.exists(os.path.join(folder, name + ".loaded")):
                failures.append(f"{case}: the load returned instead of being interrupted")
            if back[1] != start[1]:
                failures.append(f"{case}: {back[1]} descriptors open after, {start[1]} before")
            if has_reader(fifo):
                failures.append(f"{case}: the FIFO is still open")
            release.set()
            if isinstance(feeder, subprocess.Popen):
                try:
                    feeder.wait(10)
                except subprocess.TimeoutExpired:
                    failures.append(f"{case}: the writer is still alive")
                    feeder.kill()
            elif feeder is not None:
                feeder.join()
        large_mib = int(sys.argv[4]) if len(sys.argv) > 4 else 512
        failures += interrupt_large_loads(octave, folder, mark, pid, start[1], vexwrite, large_mib,
                                          vexload_dir.rstrip("/").endswith("mex"))
        # The session goes on as before.
        octave.stdin.write(f"s = vexload('{small}'); ok = isequal(s.Data, uint16([1 5; 2 6; 3 7; 4 8])); "
                           f"fid = fopen('{folder}/after', 'w'); fprintf(fid, '%d\\n', ok); fclose(fid);\n")
        octave.stdin.write("exit(0)\n")
        octave.stdin.flush()
        after = wait_for_file(os.path.join(folder, "after"), 30)
        if after != ["1"]:
            failures.append("a load after the interrupts did not give the file's data")
        octave.wait(30)
    finally:
        if octave.poll() is None:
            os.killpg(octave.pid, signal.SIGKILL)
        output = octave.stdout.read()
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print("Octave said:\n" + output)
        print("\n".join("FAILED: " + failure for failure in failures))
        return 1
    print("all interrupts returned to the prompt")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Signals and Ctrl-C around vexload.load, which runs without the interpreter
lock: a signal whose handler raises nothing changes no byte of a load from a
stalled FIFO, Ctrl-C ends a waiting or endless load with KeyboardInterrupt and
nothing left open, and the host's own check of an array's size."""
import os
import select
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import vexload

SMALL = [{"bufferHeader": {"bufferFormat": -4, "packType": 0, "sizeX": 4, "sizeY": 2}},
         {"raw": {"class": "uint16", "samples": [1, 2, 3, 4, 5, 6, 7, 8]}}]
CALIBRATED = SMALL + [
    {"attribute": {"type": "scaleX", "lines": ["0.5 2.0", "mm", "x"]}},
    {"attribute": {"type": "freeText", "text": "hello"}},
]


def test_the_hosts_size_check_refuses_a_product_that_wraps():
    # 2^61 doubles are 2^64 bytes, 0 when wrapped: the host must refuse them,
    # not make an array of no bytes.
    for elements, size in ((2**61, 8), (2**62, 4), (2**63, 2), (2**63 + 1, 2), (2**64 - 1, 8)):
        assert not vexload._vexload._data_array_fits(elements, size), (elements, size)
    for elements, size in ((0, 8), (1, 1), (1000, 8)):
        assert vexload._vexload._data_array_fits(elements, size), (elements, size)


def test_a_signal_while_the_writer_stalls_changes_nothing(tmp_path, write):
    path = write("calibrated.img", CALIBRATED)
    with open(path, "rb") as file:
        content = file.read()
    expected = vexload.load(path)
    previous = signal.signal(signal.SIGUSR1, lambda number, frame: None)
    main = threading.get_ident()
    try:
        # Inside the header, the data and the attributes.
        for split in (100, 260, len(content) - 10):
            fifo = os.path.join(tmp_path, f"split{split}.fifo")
            os.mkfifo(fifo)

            def send():
                with open(fifo, "wb", buffering=0) as out:
                    out.write(content[:split])
                    time.sleep(0.05)
                    signal.pthread_kill(main, signal.SIGUSR1)
                    time.sleep(0.05)
                    out.write(content[split:])

            writer = threading.Thread(target=send)
            writer.start()
            loaded = vexload.load(fifo)
            writer.join()
            assert np.array_equal(loaded.Data, expected.Data), split
            for name in vexload._vexload.FIELD_NAMES:
                if name not in ("Data", "Source"):
                    assert loaded[name] == expected[name], (split, name)
            assert loaded.ScaleX == (0.5, 2.0)
    finally:
        signal.signal(signal.SIGUSR1, previous)


# Loads the FIFO in a process of its own and reports how the load ended, the
# open descriptors before and after, and whether the FIFO still has a reader.
CHILD = """
import errno, os, sys, time, vexload
fifo = sys.argv[1]
before = len(os.listdir('/proc/self/fd'))
print('ready', flush=True)
try:
    vexload.load(fifo)
    outcome = 'loaded'
except KeyboardInterrupt:
    outcome = 'KeyboardInterrupt'
after = len(os.listdir('/proc/self/fd'))
try:
    os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    reader = 'still read'
except OSError as error:
    reader = 'no reader' if error.errno == errno.ENXIO else str(error)
print(outcome, before, after, reader, flush=True)
"""


def read_line(stream, seconds):
    """The next line of the child's output, or '' when none comes in time."""
    ready, _, _ = select.select([stream], [], [], seconds)
    return stream.readline() if ready else ""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="FIFOs and /proc/self/fd")
@pytest.mark.parametrize("case", ["no writer", "stalled writer", "endless attributes"])
def test_ctrl_c_ends_a_waiting_or_endless_load_with_keyboard_interrupt(tmp_path, write, case):
    path = write("small.img", SMALL)
    with open(path, "rb") as file:
        content = file.read()
    fifo = os.path.join(tmp_path, "in.fifo")
    os.mkfifo(fifo)
    feeder = None
    release = threading.Event()
    if case == "stalled writer":
        def stall():
            with open(fifo, "wb", buffering=0) as out:
                out.write(content[:100])
                release.wait(30)
        feeder = threading.Thread(target=stall)
        feeder.start()
    elif case == "endless attributes":
        feeder = subprocess.Popen(["sh", "-c", 'exec cat "$1" /dev/urandom > "$2"', "sh", path, fifo])
    child = subprocess.Popen([sys.executable, "-c", CHILD, fifo], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    try:
        assert read_line(child.stdout, 30).strip() == "ready"
        time.sleep(0.5)  # the load is waiting or reading by now
        interrupted = time.monotonic()
        child.send_signal(signal.SIGINT)
        report = read_line(child.stdout, 30).split(maxsplit=3)
        seconds = time.monotonic() - interrupted
        assert len(report) == 4, "the load went on after Ctrl-C"
        assert child.wait(30) == 0
        outcome, before, after, reader = report
        assert outcome == "KeyboardInterrupt"
        assert after == before
        assert reader.strip() == "no reader"
        # Generous: only against a load that goes on after Ctrl-C.
        assert seconds < 3, seconds
        if isinstance(feeder, subprocess.Popen):
            # The writer ends once its reader has gone.
            feeder.wait(10)
    finally:
        if child.poll() is None:
            child.kill()
        release.set()
        if isinstance(feeder, subprocess.Popen) and feeder.poll() is None:
            feeder.kill()
        elif isinstance(feeder, threading.Thread):
            feeder.join()

"""What the writers of other formats share: the file's fields as JSON values,
its calibration, and how its images lay out as frames, slices and planes."""

import contextlib
import math
import os

import numpy

from . import File
from . import open as _open


@contextlib.contextmanager
def opened(source):
    """The File of a source: a File as it is (the caller closes it), else
    what vexload.open gives for it, closed at the end."""
    if isinstance(source, File):
        yield source
    else:
        with _open(source) as file:
            yield file


def json_number(value):
    """A float as JSON holds it: NaN and the infinities as the strings that
    zarr writes for them, "NaN", "Infinity", "-Infinity"."""
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "Infinity" if value > 0 else "-Infinity"
    return value


def fields_json(file):
    """The file's 30 fields, in order, as JSON values: texts as str, numbers,
    scale pairs as [factor, offset]; each as vexload.open reports it."""
    fields = {}
    for name, value in file.items():
        if isinstance(value, tuple):
            value = [json_number(part) for part in value]
        elif isinstance(value, float):
            value = json_number(value)
        fields[name] = value
    return fields


def float32_decimal(value):
    """The shortest decimal of a float32 value, as a float: a stored factor
    0.1 is 0.1, not 0.10000000149011612."""
    return float(repr(numpy.float32(value)))


def calibration(scale):
    """(factor, offset) of a scale field, as to_xarray applies it: a factor
    of 0, or a factor or offset that is NaN or infinite, is no calibration
    (1, 0). Each the shortest decimal of the file's float32."""
    factor, offset = scale
    if factor == 0 or not (math.isfinite(factor) and math.isfinite(offset)):
        return 1.0, 0.0
    return float32_decimal(factor), float32_decimal(offset)


def image_grid(file):
    """(frames, slices, planes) of the file's images, which lie planes
    fastest, then slices, then frames: image k is plane k % planes of slice
    k // planes % slices of frame k // (planes * slices). Images that the
    header's sizes do not describe (a damaged header) are planes of one
    slice and frame."""
    count = len(file.images)
    planes, slices, frames = file._handle.image_grid()
    if planes >= 1 and slices >= 1 and frames >= 1 and planes * slices * frames == count:
        return frames, slices, planes
    return 1, 1, count


def name_of(source):
    """The name of a source (a path or a File) without its folder and extension."""
    path = source._source.path if isinstance(source, File) else source
    base = os.path.basename(os.fsdecode(path))
    return os.path.splitext(base)[0] or base


def require_images(file):
    """Refuses a file whose images hold no sample: there is nothing to write."""
    count, rows, columns = file.images.shape
    if count * rows * columns == 0:
        raise ValueError(f"{file.Source}: the file holds no image with samples, so there is nothing to write")

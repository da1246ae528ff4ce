"""The xarray engine "vexload": xarray.open_dataset(path, engine="vexload").

The dataset holds one variable, "images" (image, y, x), which is
File.to_xarray() with its calibrated coordinates and attributes, read lazily:
an index reads only the images and rows it selects. The dataset's attributes
are the file's 30 fields besides Data (its texts, the attribute block in
Attributes, the numbers and the scales as (factor, offset)). chunks= gives a
Dask array whose chunks read their own images and rows;
xarray.open_mfdataset(paths, engine="vexload", combine="nested",
concat_dim="image") stacks many files.
"""

import os

import numpy
import xarray
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.core import indexing

from . import FILE_FIELD_NAMES, Images, _vexload, _xarray_of  # type: ignore[attr-defined]  # private, not in the stub
from . import open as _open

VARIABLE = "images"


class ImagesArray(BackendArray):
    """The images of a file for xarray's lazy indexing: each index, outer as
    xarray hands it on (ints, slices and arrays of ints, one per axis), reads
    the images it selects, only the rows from its first to its last, and cuts
    the columns from them."""

    __slots__ = ("shape", "dtype", "_images")

    def __init__(self, images):
        self._images = images
        self.shape = images.shape
        self.dtype = images.dtype

    def __getitem__(self, key):
        return indexing.explicit_indexing_adapter(key, self.shape, indexing.IndexingSupport.OUTER, self._read)

    def _read(self, key):
        image_key, y_key, x_key = key
        y_read, y_after = y_key, None
        if isinstance(y_key, numpy.ndarray):
            # The rows from the first chosen to the last, then the chosen ones among them.
            low = int(y_key.min()) if y_key.size else 0
            high = int(y_key.max()) + 1 if y_key.size else 0
            y_read, y_after = slice(low, high), y_key - low
        data = self._images[image_key, y_read]
        if y_after is not None:
            data = numpy.take(data, y_after, axis=data.ndim - 2)
        if isinstance(x_key, numpy.ndarray):
            return numpy.take(data, x_key, axis=data.ndim - 1)
        return data[..., x_key]


def _field_attribute(value):
    if isinstance(value, tuple):
        return tuple(float(part) for part in value)
    return value


def dataset_of(file, images):
    """The dataset of an open File whose images (a NumPy, Dask or lazily
    indexed array) are its variable."""
    array = _xarray_of(file, images, "open_dataset")
    dataset = array.to_dataset(name=VARIABLE)
    dataset.attrs.update({name: _field_attribute(file[name]) for name in FILE_FIELD_NAMES})
    return dataset


def _is_path(candidate):
    return isinstance(candidate, (str, bytes, os.PathLike))


class VexloadBackendEntrypoint(BackendEntrypoint):
    """xarray's engine for the files that vexload reads."""

    description = "Image data files through vexload: lazy images (image, y, x) with calibrated axes"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "storage_options")

    def open_dataset(self, filename_or_obj, *, drop_variables=None, storage_options=None):
        # The file stays open for the dataset's reads until the dataset is
        # closed; a copy in another process opens it for its own. A URL or a
        # file object is vexload.open's to read.
        file = _open(filename_or_obj, storage_options=storage_options)
        try:
            images = Images(file._source, file)
            if images.size == 0:
                data = numpy.zeros((0, 0, 0), images.dtype)
            else:
                # As File.to_xarray: a file that cannot hold all its images
                # raises the error of a read of all of them, before any axis.
                file._handle.check_columns(0, images.shape[0] * images.shape[1])
                data = indexing.LazilyIndexedArray(ImagesArray(images))
            dataset = dataset_of(file, data)
            if drop_variables is not None:
                dataset = dataset.drop_vars(drop_variables, errors="ignore")
        except BaseException:
            file.close()
            raise
        dataset.set_close(file.close)
        return dataset

    def guess_can_open(self, filename_or_obj):
        """Whether the path's first 256 bytes are a header that vexload
        plans a data block from; False, never an error, for anything else."""
        if not _is_path(filename_or_obj):
            return False
        try:
            with open(filename_or_obj, "rb") as stream:
                if len(stream.read(256)) != 256:
                    return False
            _vexload.plan(os.fsdecode(filename_or_obj))
        except Exception:
            return False
        return True

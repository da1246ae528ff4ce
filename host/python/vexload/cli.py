"""The command vexload: a file in the open formats, or its chunk index.

    vexload convert FILE OUT.ome.zarr     OME-Zarr 0.4 (a folder; any OUT not ending in .tif or .tiff)
    vexload convert FILE OUT.ome.tif      OME-TIFF
    vexload references FILE OUT.json      the chunk index that zarr and xarray read the file in place through

Also python -m vexload. A file that cannot be converted prints
"vexload: FILE: why" and exits with 1; a usage error exits with 2; Ctrl-C
exits with 130. When standard error is a terminal, a progress line shows the
bytes written.
"""

import argparse
import os
import sys

from . import Error, VERSION


def _progress_line(label):
    """progress(done, total) that redraws one line on standard error."""
    stream = sys.stderr

    def show(done, total):
        share = done / total if total else 1.0
        stream.write(f"\r[{share:6.1%}] {done / 2**20:,.1f} of {total / 2**20:,.1f} MiB {label}\x1b[K")
        stream.flush()

    return show


def _clear_line():
    sys.stderr.write("\r\x1b[K")
    sys.stderr.flush()


def _parser():
    parser = argparse.ArgumentParser(prog="vexload", description="Writes the maker's image data files in open "
                                     "formats, or their chunk index.")
    parser.add_argument("--version", action="store_true", help="show the library's version text and exit")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")

    convert = commands.add_parser("convert", help="write FILE as OME-Zarr or OME-TIFF",
                                  description="Writes FILE as OME-Zarr 0.4 (OUT a folder) or, for OUT ending in "
                                  ".tif or .tiff, as OME-TIFF.")
    convert.add_argument("file", metavar="FILE")
    convert.add_argument("out", metavar="OUT")
    convert.add_argument("--format", choices=("zarr", "tiff"), help="the format, whatever OUT's name")
    convert.add_argument("--levels", type=int, default=1, help="OME-Zarr: resolution levels, each of half the rows "
                         "and columns of the one before (default 1)")
    convert.add_argument("--chunk-mib", type=float, default=16, help="OME-Zarr: the largest chunk in MiB; larger "
                         "images are chunked by rows (default 16)")
    convert.add_argument("--uncompressed", action="store_true", help="write the samples without compression")
    convert.add_argument("--overwrite", action="store_true", help="replace OUT when it exists")

    index = commands.add_parser("references", help="write the chunk index of FILE as JSON",
                                description="Writes the reference JSON (fsspec's version 1) of a zarr group that "
                                "reads FILE's images in place.")
    index.add_argument("file", metavar="FILE")
    index.add_argument("out", metavar="OUT")
    index.add_argument("--url", help="where readers find FILE (default: its absolute path)")
    index.add_argument("--whole-block", action="store_true", help="the whole data block as one chunk (needed for "
                       "byte-delta files)")
    index.add_argument("--overwrite", action="store_true", help="replace OUT when it exists")
    return parser


def _run(arguments, progress):
    from . import chunk_index, ome

    if arguments.command == "references":
        if not arguments.overwrite and os.path.exists(arguments.out):
            raise FileExistsError(f"{arguments.out} exists; --overwrite replaces it")
        chunk_index.references(arguments.file, arguments.url, whole_block=arguments.whole_block,
                              output=arguments.out, progress=progress)
        return
    tiff = arguments.format == "tiff" or (arguments.format is None
                                          and arguments.out.lower().endswith((".tif", ".tiff")))
    if tiff:
        ome.to_ome_tiff(arguments.file, arguments.out, compression=None if arguments.uncompressed else "zlib",
                        overwrite=arguments.overwrite, progress=progress)
    else:
        ome.to_ome_zarr(arguments.file, arguments.out, levels=arguments.levels,
                        chunk_bytes=max(1, int(arguments.chunk_mib * 2**20)),
                        compressor=None if arguments.uncompressed else "default", overwrite=arguments.overwrite,
                        progress=progress)


def main(argv=None):
    parser = _parser()
    arguments = parser.parse_args(argv)
    if arguments.version:
        print(VERSION)  # as it stands, its two blanks kept
        return 0
    if arguments.command is None:
        parser.error("a COMMAND is required: convert or references")
    shown = sys.stderr.isatty()
    progress = _progress_line(arguments.file) if shown else None
    try:
        _run(arguments, progress)
    except KeyboardInterrupt:
        if shown:
            _clear_line()
        return 130
    except (Error, OSError, ValueError, ImportError) as failure:
        if shown:
            _clear_line()
        message = str(failure).replace("\n", " ")
        if isinstance(failure, OSError) and failure.strerror and failure.strerror not in message:
            message += f" ({failure.strerror})"
        if not message.startswith(arguments.file + ": "):
            message = f"{arguments.file}: {message}"
        print(f"vexload: {message}", file=sys.stderr)
        return 1
    if shown:
        _clear_line()
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""vexinfo over files written by vexwrite: text and JSON output, exit codes,
messages on stderr, the progress line on a terminal and .npy files that numpy
reads back.

    vexinfo_test.py [--runner PROGRAM]... [--reference-vexinfo VEXINFO] [--case NAME]... VEXINFO VEXWRITE [MEX_DIR]

--runner puts a program before every call of vexinfo and vexwrite, e.g. Wine
for the .exe files of a Windows build (repeat it for each word of a longer
prefix). Windows names files in Unicode text, so under a runner a file name
of bytes that are no UTF-8 is not tried. --reference-vexinfo names another
build's vexinfo (the Linux one, say) whose output must be the same bytes.
--case runs only the named test (test_...), as CTest does, one test a process.

Exit status: 0 when every test ran and passed, 1 when one failed, 77 when
none failed but one was skipped (each skip is printed as "SKIPPED name:
reason"): a skipped test is never reported as passed.
"""
import argparse
import json
import os
import pty
import subprocess
import sys
import tempfile
import unittest

import numpy as np

VEXINFO = VEXWRITE = None
RUNNER = []  # the words put before each call of vexinfo and vexwrite
REFERENCE_VEXINFO = None  # a vexinfo of another build whose output must be the same bytes
MEX_DIR = None  # the built Octave MEX file, for comparing with what Octave loads
VERSION = "$Version: 1.5$ $Date: 15.12.2010$ $Revision: 2  $"
FIELDS = ["Tarvo", "Source", "Data", "PackType", "IType", "Grid", "Nx", "Ny", "Nz", "Nf",
          "ScaleX", "ScaleY", "ScaleZ", "ScaleF", "ScaleI", "UnitX", "UnitY", "UnitZ", "UnitF", "UnitI",
          "LabelX", "LabelY", "LabelZ", "LabelF", "LabelI", "Comment1", "Comment2", "Date", "Time",
          "Attributes", "DLLVersion"]
CLASS_OF_FORMAT = {-2: "uint8", -4: "uint16", -3: "single", -5: "double"}
NUMPY_TYPE = {"uint8": "<u1", "uint16": "<u2", "single": "<f4", "double": "<f8"}


def escaped(text):
    """The text output's form of bytes: a backslash doubled, LF as \\n, other control bytes and bytes above 126 as \\xNN."""
    out = b""
    for byte in text:
        if byte == 0x5C:
            out += b"\\\\"
        elif byte == 0x0A:
            out += b"\\n"
        elif byte < 0x20 or byte >= 0x7F:
            out += b"\\x%02x" % byte
        else:
            out += bytes([byte])
    return out


def run_helper(command):
    """Runs a helper program that must succeed; a failure names the command, its exit status and its
    standard error."""
    result = subprocess.run(command, capture_output=True)
    if result.returncode != 0:
        raise AssertionError(f"{subprocess.list2cmdline(map(os.fsdecode, command))} exited with {result.returncode}; "
                             f"standard error:\n{os.fsdecode(result.stderr) or '(empty)'}")
    return result


def message(code, text):
    return f"vexload error #{code}: {text}\nUsing DLL: {VERSION}"


class VexinfoTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)

    def path(self, name):
        return os.path.join(self.work.name, name)

    def write(self, name, segments):
        """Writes the file of these segments under the work folder, or at name when it is absolute."""
        description = tempfile.mktemp(suffix=".json", dir=self.work.name)
        with open(description, "w") as file:
            json.dump({"segments": segments}, file, allow_nan=False)
        output = name if os.path.isabs(name) else self.path(name)
        run_helper([*RUNNER, VEXWRITE, description, output])
        return output

    def write_raw(self, name, format_, sizes, samples, **header):
        fields = dict(bufferFormat=format_, sizeX=sizes[0], sizeY=sizes[1], **header)
        if len(sizes) > 2:
            fields.update(sizeZ=sizes[2], sizeF=sizes[3])
        # JSON has no NaN or infinity: vexwrite reads those as texts.
        samples = [repr(s).replace("nan", "NaN").replace("inf", "Inf") if isinstance(s, float) and not np.isfinite(s)
                   else s for s in samples]
        return self.write(name, [{"bufferHeader": fields},
                                 {"raw": {"class": CLASS_OF_FORMAT[format_], "samples": samples}}])

    def run_vexinfo(self, *arguments):
        return subprocess.run([*RUNNER, VEXINFO, *arguments], capture_output=True)

    def json_records(self, result):
        return [json.loads(line) for line in result.stdout.decode("ascii").splitlines()]

    def two_frames(self):
        return self.write_raw("two_frames.img", -4, (3, 2, 1, 2), list(range(1, 13)))

    def test_text_lists_every_field_with_data_summarised(self):
        path = self.two_frames()
        result = self.run_vexinfo(path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        lines = result.stdout.decode("ascii").splitlines()
        self.assertEqual([line.split()[0] for line in lines], FIELDS)
        listed = {line.split()[0]: line[12:] for line in lines}
        self.assertEqual(listed["Data"], "uint16 3x4, min 1, max 12")
        self.assertEqual(listed["Source"], f"'{path}'")
        self.assertEqual(listed["Tarvo"], "70")
        self.assertEqual(listed["IType"], "-4")
        self.assertEqual([listed[n] for n in ("Nx", "Ny", "Nz", "Nf")], ["3", "2", "1", "2"])
        self.assertEqual(listed["ScaleX"], "factor 0, offset 0")
        self.assertEqual(listed["UnitX"], "''")
        self.assertEqual(listed["DLLVersion"], f"'{VERSION}'")

    def test_json_holds_all_fields_in_order_with_their_kinds(self):
        path = self.two_frames()
        result = self.run_vexinfo("--json", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        [record] = self.json_records(result)
        self.assertEqual(list(record), FIELDS)
        self.assertEqual(record["Data"], {"class": "uint16", "size": [3, 4], "min": 1, "max": 12})
        self.assertEqual([record[n] for n in ("Tarvo", "PackType", "IType", "Grid", "Nx", "Ny", "Nz", "Nf")],
                         [70, 0, -4, 0, 3, 2, 1, 2])
        for axis in "XYZFI":
            self.assertEqual(record["Scale" + axis], [0, 0])
            self.assertEqual(record["Unit" + axis], "")
        self.assertEqual(record["Source"], path)
        self.assertEqual(record["DLLVersion"], VERSION)

    def test_minimum_and_maximum_skip_nan_and_are_null_for_no_samples(self):
        floats = self.write_raw("floats.img", -3, (2, 2), [float("nan"), -2.5, 7.25, 0.1])
        empty = self.write("empty.img", [{"zeros": 256}])
        result = self.run_vexinfo("--json", floats, empty)
        self.assertEqual(result.returncode, 0, result.stderr)
        floats_record, empty_record = self.json_records(result)
        self.assertEqual(floats_record["Data"], {"class": "single", "size": [2, 2], "min": -2.5, "max": 7.25})
        self.assertEqual(empty_record["Data"], {"class": "single", "size": [0, 0], "min": None, "max": None})

    def test_bytes_above_127_come_through_json_as_latin1_and_text_as_escapes(self):
        if RUNNER:
            self.skipTest("Windows names files in Unicode text, not in bytes")
        directory = os.fsencode(self.work.name)
        path = os.path.join(directory, b"caf\xe9 \\ \x01.img")
        self.write_raw(path, -2, (1, 1), [5])
        result = subprocess.run([VEXINFO, "--json", path], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        line = result.stdout.decode("ascii")
        self.assertIn("caf\\u00e9 \\\\ \\u0001.img", line)
        self.assertEqual(json.loads(line)["Source"].encode("latin-1"), path)
        text = subprocess.run([VEXINFO, path], capture_output=True).stdout
        self.assertIn(b"Source      '" + directory + b"/caf\\xe9 \\\\ \\x01.img'\n", text)

    def test_names_with_blanks_and_letters_of_any_script_load_and_keep_their_utf8_bytes(self):
        # The folder and the files are named in Japanese and Greek, which the
        # ANSI code page of a Western Windows cannot spell.
        folder = self.path("測定 μετρήσεις")
        os.mkdir(folder)
        for name in ("scan with blanks.img", "データ ファイル.img", "δεδομένα μέτρησης.img"):
            with self.subTest(name=name):
                path = self.write_raw(os.path.join(folder, name), -4, (3, 1), [4, 5, 6])
                result = self.run_vexinfo("--json", path)
                self.assertEqual(result.returncode, 0, result.stderr)
                [record] = self.json_records(result)
                self.assertEqual(record["Source"].encode("latin-1"), path.encode("utf-8"))
                self.assertEqual(record["Data"], {"class": "uint16", "size": [3, 1], "min": 4, "max": 6})
                text = self.run_vexinfo(path).stdout
                self.assertIn(b"Source      '" + escaped(path.encode("utf-8")) + b"'\n", text)
                out = os.path.join(folder, name + ".npy")
                saved = self.run_vexinfo("--npy", out, path)
                self.assertEqual(saved.returncode, 0, saved.stderr)
                np.testing.assert_array_equal(np.load(out), np.array([[4], [5], [6]], dtype="<u2"))
        missing = os.path.join(folder, "存在しない.img")
        result = self.run_vexinfo(missing)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr.decode("utf-8"), f"{missing}: {message(1, 'Unable to open file!')}\n")

    def test_each_failure_exits_with_its_code_and_prints_the_library_message(self):
        header = {"bufferFormat": -4, "sizeX": 3, "sizeY": 2}
        six = {"raw": {"class": "uint16", "samples": [1, 2, 3, 4, 5, 6]}}
        cases = [
            (self.path("missing.img"), 1, "Unable to open file!"),
            (self.write("short.img", [{"zeros": 255}]), 2, "Invalid header!"),
            (self.write("sparse.img", [{"bufferHeader": dict(header, isSparse=1)}, six]), 3, "Invalid file format!"),
            (self.write("truncated.img", [{"bufferHeader": header},
                                          {"raw": {"class": "uint16", "samples": [1, 2, 3, 4, 5]}}]),
             4, "Invalid data!"),
            # A zlib stream that inflates to more than the array holds.
            (self.write("overlong.img", [{"bufferHeader": dict(header, packType=2)},
                                         {"deflate": {"class": "uint16", "samples": list(range(7))}}]),
             5, "Unknown error!"),
        ]
        for path, code, text in cases:
            with self.subTest(code=code):
                for mode in ([], ["--json"]):
                    result = self.run_vexinfo(*mode, path)
                    self.assertEqual(result.returncode, code, result.stderr)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr.decode(), f"{path}: {message(code, text)}\n")

    def test_several_files_go_on_after_a_failure_and_exit_with_the_first_code(self):
        good = self.two_frames()
        short = self.write("short.img", [{"zeros": 100}])
        missing = self.path("missing.img")
        result = self.run_vexinfo("--json", good, short, missing, good)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual([record["Source"] for record in self.json_records(result)], [good, good])
        self.assertEqual(result.stderr.decode(), f"{short}: {message(2, 'Invalid header!')}\n"
                                                 f"{missing}: {message(1, 'Unable to open file!')}\n")

    def test_a_progress_line_is_drawn_when_stderr_is_a_terminal(self):
        if RUNNER:
            self.skipTest("under Wine a terminal shows Wine's own drawing of a console")
        good = self.two_frames()
        controller, terminal = pty.openpty()
        try:
            result = subprocess.run([*RUNNER, VEXINFO, "--json", good, good], stdout=subprocess.PIPE, stderr=terminal)
            os.close(terminal)
            terminal = None
            seen = b""
            while True:
                try:
                    chunk = os.read(controller, 4096)
                except OSError:  # the terminal's other end is closed
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            if terminal is not None:
                os.close(terminal)
            os.close(controller)
        self.assertEqual(result.returncode, 0, seen)
        self.assertIn(b"[1/2] " + good.encode(), seen)
        self.assertIn(b"[2/2] " + good.encode(), seen)
        self.assertTrue(seen.endswith(b"\r\x1b[K"), seen)

    def test_no_progress_line_when_stderr_is_not_a_terminal(self):
        good = self.two_frames()
        self.assertEqual(self.run_vexinfo(good, good).stderr, b"")

    def test_npy_files_hold_the_data_as_numpy_reads_them(self):
        cases = [(-2, [0, 7, 255, 128, 1, 2]), (-4, [0, 65535, 300, 1, 2, 3]),
                 (-3, [1.5, -2.25, float("inf"), 3.0e-39, 0.0, -0.0]), (-5, [0.1, -1e300, 5e-324, 2, 3, 4])]
        for format_, samples in cases:
            class_name = CLASS_OF_FORMAT[format_]
            with self.subTest(class_name=class_name):
                path = self.write_raw(class_name + ".img", format_, (3, 2), samples)
                out = self.path(class_name + ".npy")
                result = self.run_vexinfo("--npy", out, path)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(out, "rb") as file:
                    self.assertEqual(file.read(8), b"\x93NUMPY\x01\x00")
                array = np.load(out)
                self.assertEqual(array.dtype, np.dtype(NUMPY_TYPE[class_name]))
                self.assertEqual(array.shape, (3, 2))
                self.assertTrue(array.flags.f_contiguous)
                expected = np.array(samples, dtype=NUMPY_TYPE[class_name]).reshape((3, 2), order="F")
                self.assertEqual(array.tobytes(order="F"), expected.tobytes(order="F"))
                self.assertEqual(array[2, 0], expected[2, 0])

    def test_npy_for_several_files_goes_into_a_folder_by_file_name(self):
        first = self.write_raw("first.img", -4, (2, 1, 1, 3), [1, 2, 3, 4, 5, 6])
        empty = self.write("empty.img", [{"zeros": 256}])
        short = self.write("short.img", [{"zeros": 10}])
        out = self.path("arrays")
        result = self.run_vexinfo("--npy", out, first, short, empty)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(sorted(os.listdir(out)), ["empty.img.npy", "first.img.npy"])
        np.testing.assert_array_equal(np.load(os.path.join(out, "first.img.npy")),
                                      np.array([[1, 3, 5], [2, 4, 6]], dtype="<u2"))
        self.assertEqual(np.load(os.path.join(out, "empty.img.npy")).shape, (0, 0))

    def test_npy_of_two_files_of_one_name_refuses_the_second(self):
        os.mkdir(self.path("other"))
        first = self.write_raw("scan.img", -2, (1, 1), [1])
        second = self.write_raw(os.path.join("other", "scan.img"), -2, (1, 1), [2])
        out = self.path("arrays")
        result = self.run_vexinfo("--npy", out, first, second)
        self.assertEqual(result.returncode, 73, result.stderr)
        self.assertIn(b"already wrote", result.stderr)
        self.assertEqual(np.load(os.path.join(out, "scan.img.npy"))[0, 0], 1)

    def test_json_agrees_with_octave_field_by_field(self):
        if MEX_DIR is None:
            self.skipTest("no Octave MEX file given")
        path = self.write("calibrated.img", [
            {"bufferHeader": {"bufferFormat": -4, "packType": 1, "sizeX": 5, "sizeY": 3, "sizeF": 2, "grid": 65533}},
            {"byteDelta": {"samples": [(7 * i * i) % 4000 for i in range(30)]}},
            {"attribute": {"type": "scaleX", "lines": ["0.1 -2.5e-3", "mm", "position"]}},
            {"attribute": {"type": "scaleI", "lines": ["2 100", "mV", "signal"]}},
            {"attribute": {"type": "comment", "text": {"hex": "4d 65 73 73 e9 0a 32"}}},
            {"attribute": {"type": "date", "text": "22.12.2026"}},
            {"attribute": {"type": "int32Array", "name": "gains", "int32s": [-1, 65536]}},
        ])
        result = self.run_vexinfo("--json", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        (record,) = self.json_records(result)
        # Octave writes each field as numbers: texts as their byte values, Data as
        # class, size, minimum and maximum, so nothing depends on text encodings.
        expected_file = self.path("octave.json")
        script = f"""
          addpath('{MEX_DIR}');
          s = vexload('{path}');
          out = struct();
          for name = fieldnames(s)'
            value = s.(name{{1}});
            if strcmp(name{{1}}, 'Data')
              out.Data = struct('class', class(value), 'size', size(value), ...
                                'min', double(min(value(:))), 'max', double(max(value(:))));
            elseif ischar(value)
              out.(name{{1}}) = {{double(value)}};
            else
              out.(name{{1}}) = {{value(:)'}};
            end
          end
          fid = fopen('{expected_file}', 'w'); fputs(fid, jsonencode(out)); fclose(fid);
        """
        run_helper(["octave", "--no-gui", "--no-window-system", "--quiet", "--no-history", "--no-init-file",
                    "--eval", script])
        with open(expected_file) as file:
            octave = json.load(file)
        self.assertEqual(list(record), FIELDS)
        self.assertEqual(list(octave), FIELDS)
        for name in FIELDS:
            with self.subTest(field=name):
                mine, theirs = record[name], octave[name]
                if name == "Data":
                    self.assertEqual(mine["class"], theirs["class"])
                    self.assertEqual(mine["size"], theirs["size"])
                    self.assertEqual(mine["min"], theirs["min"])
                    self.assertEqual(mine["max"], theirs["max"])
                    continue
                theirs = theirs[0] if theirs else []
                if isinstance(mine, str):
                    self.assertEqual(list(mine.encode("latin-1")), theirs if isinstance(theirs, list) else [theirs])
                else:
                    mine = mine if isinstance(mine, list) else [mine]
                    self.assertEqual(mine, theirs if isinstance(theirs, list) else [theirs])

    def test_output_is_byte_for_byte_that_of_the_reference_build(self):
        """Files of every packing and both header kinds, with NaN, infinities, bytes
        above 127 in texts and attribute arrays: the same text and JSON as the
        reference vexinfo (the Linux build's, for a Windows one under Wine)."""
        if REFERENCE_VEXINFO is None:
            self.skipTest("no reference vexinfo given")
        buffer = {"bufferFormat": -4, "sizeX": 4, "sizeY": 3}
        samples = [(37 * i * i + 5) % 4096 for i in range(12)]
        paths = [
            self.write_raw("floats.img", -3, (3, 2), [float("nan"), float("inf"), -0.0, 0.1, -3.4e38, 1e-45]),
            self.write_raw("doubles.img", -5, (2, 2, 1, 1), [5e-324, -1e300, 1 / 3, 2], grid=7),
            self.write("byte_delta.img", [{"bufferHeader": dict(buffer, packType=1, sizeF=2)},
                                     {"byteDelta": {"samples": samples + samples[::-1]}}]),
            self.write("deflate.img", [{"bufferHeader": dict(buffer, packType=2)},
                                       {"deflate": {"class": "uint16", "samples": samples}}]),
            self.write("packed8.img", [{"bufferHeader": {"bufferFormat": -2, "packType": 6, "sizeX": 4, "sizeY": 3}},
                                       {"packed8": {"samples": [s % 256 for s in samples], "rows": 3}}]),
            self.write("packed12.img", [{"bufferHeader": dict(buffer, packType=3)},
                                        {"packed12": {"samples": samples, "rows": 3}}]),
            self.write("legacy.img", [
                {"legacyHeader": {"imageType": 1, "columns": 3, "rows": 2, "version": 60, "grid": 65533,
                                  "date": {"hex": "e4 2e 31"}, "time": "12:30:45", "comment1": "first",
                                  "comment2": {"hex": "b5 6d 0a 32"},
                                  "axisX": {"factor": 0.1, "offset": -2.5, "label": "x pos", "unit": "mm"}}},
                {"raw": {"class": "uint16", "samples": [1, 2, 3, 4, 5, 6]}},
                {"attribute": {"type": "scaleF", "lines": ["2 3", "s", "time"]}},
                {"attribute": {"type": "floatArray", "name": "gains", "floats": [0.5, -1e-7, 3e9]}},
                {"attribute": {"type": "uint16Array", "name": "taps", "uint16s": [1, 65535]}},
                {"attribute": {"type": "freeText", "text": {"hex": "41 ff 0a 42 5c"}}},
                {"attribute": {"type": "end"}},
            ]),
            self.write("short.img", [{"zeros": 100}]),
        ]
        for mode in (["--json"], []):
            with self.subTest(mode=mode):
                mine = self.run_vexinfo(*mode, *paths)
                theirs = subprocess.run([REFERENCE_VEXINFO, *mode, *paths], capture_output=True)
                self.assertEqual(mine.returncode, 2, mine.stderr)
                self.assertEqual(mine.returncode, theirs.returncode, theirs.stderr)
                self.assertEqual(mine.stdout.decode("latin-1").splitlines(),
                                 theirs.stdout.decode("latin-1").splitlines())
                self.assertEqual(mine.stdout, theirs.stdout)
                self.assertEqual(mine.stderr, theirs.stderr)

    def images_file(self, name, pack_type=0):
        """6 images of 2 rows of 3 uint16 samples (2 slices, 3 frames), in one packing."""
        samples = [(37 * i + 5) % 4096 for i in range(36)]
        data = {0: {"raw": {"class": "uint16", "samples": samples}}, 1: {"byteDelta": {"samples": samples}},
                2: {"deflate": {"class": "uint16", "samples": samples}},
                3: {"packed12": {"samples": samples, "rows": 3}}}[pack_type]
        header = {"bufferFormat": -4, "packType": pack_type, "sizeX": 3, "sizeY": 2, "sizeZ": 2, "sizeF": 3}
        path = self.write(name, [{"bufferHeader": header}, data,
                                 {"attribute": {"type": "comment", "text": "six images"}}])
        images = np.array(samples, dtype="<u2").reshape((3, 12), order="F").T.reshape(6, 2, 3)
        return path, images

    def test_headers_lists_every_field_as_a_load_does_without_reading_data(self):
        for pack_type in range(4):
            with self.subTest(pack_type=pack_type):
                path, _ = self.images_file(f"images{pack_type}.img", pack_type)
                loaded, opened = self.run_vexinfo("--json", path), self.run_vexinfo("--json", "--headers", path)
                self.assertEqual(opened.returncode, 0, opened.stderr)
                [record], [listed] = self.json_records(loaded), self.json_records(opened)
                self.assertEqual(listed["Data"], {"class": "uint16", "size": [3, 12], "images": 6})
                self.assertEqual({k: v for k, v in listed.items() if k != "Data"},
                                 {k: v for k, v in record.items() if k != "Data"})
                text = self.run_vexinfo("--headers", path).stdout.decode("ascii").splitlines()
                self.assertEqual([line.split()[0] for line in text], FIELDS)
                self.assertIn("Data        uint16 3x12, 6 images, not read", text)
        # A file cut inside its data does not load, but its header lists.
        path, _ = self.images_file("whole.img")
        with open(path, "rb") as file:
            contents = file.read()
        cut = self.path("cut.img")
        with open(cut, "wb") as file:
            file.write(contents[:280])
        self.assertEqual(self.run_vexinfo(cut).returncode, 4)
        listed = self.run_vexinfo("--headers", "--json", cut)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(self.json_records(listed)[0]["Attributes"], "")

    def test_images_writes_the_chosen_images_alone_as_numpy_reads_them(self):
        for pack_type in range(4):
            path, images = self.images_file(f"images{pack_type}.img", pack_type)
            for choice, expected in (("4", images[4]), ("1:4", images[1:4]), ("3:", images[3:]), (":2", images[:2]),
                                     ("0:6", images), ("2:2", images[2:2])):
                with self.subTest(pack_type=pack_type, choice=choice):
                    out = self.path(f"chosen{pack_type}.npy")
                    result = self.run_vexinfo("--images", choice, "--npy", out, path)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    array = np.load(out)
                    self.assertEqual(array.dtype, np.dtype("<u2"))
                    self.assertEqual(array.shape, expected.shape)
                    self.assertTrue(array.flags.c_contiguous)
                    np.testing.assert_array_equal(array, expected)

    def test_images_beyond_the_file_or_past_its_damage_fail_for_that_file_alone(self):
        path, images = self.images_file("whole.img")
        out = self.path("arrays")
        for chosen, text in (("5:7", b"images 5:7 are beyond its 6 images"), ("6", b"image 6 is beyond its 6 images"),
                             ("4:2", b"images 4:2 are beyond its 6 images")):
            with self.subTest(images=chosen):
                result = self.run_vexinfo("--images", chosen, "--npy", out, path)
                self.assertEqual(result.returncode, 64)
                self.assertIn(text, result.stderr)
        with open(path, "rb") as file:
            contents = file.read()
        cut = self.path("cut.img")
        with open(cut, "wb") as file:
            file.write(contents[:256 + 12 * 3 + 5])  # images 0 to 2 and a part of 3
        other, _ = self.images_file("other.img")
        result = self.run_vexinfo("--images", "2:4", "--npy", out, cut, other)
        self.assertEqual(result.returncode, 4)
        self.assertEqual(result.stderr.decode(), f"{cut}: {message(4, 'Invalid data!')}\n")
        self.assertEqual(sorted(os.listdir(out)), ["other.img.npy"])
        result = self.run_vexinfo("--images", "0:3", "--npy", self.path("first.npy"), cut)
        self.assertEqual(result.returncode, 0, result.stderr)
        np.testing.assert_array_equal(np.load(self.path("first.npy")), images[:3])

    def test_images_and_headers_take_their_options_together_only(self):
        path, _ = self.images_file("images.img")
        for arguments, text in ((("--images", "1", path), b"give --npy OUT"),
                                (("--headers", "--npy", self.path("x.npy"), path), b"--headers does not read"),
                                (("--images", "a:b", "--npy", self.path("x.npy"), path), b"is not K, A:B"),
                                (("--images", "-1", "--npy", self.path("x.npy"), path), b"is not K, A:B")):
            with self.subTest(arguments=arguments):
                result = self.run_vexinfo(*arguments)
                self.assertEqual(result.returncode, 64)
                self.assertIn(text, result.stderr)

    def test_usage_errors_and_help(self):
        for arguments in ([], ["--bogus", "x"]):
            usage = self.run_vexinfo(*arguments)
            self.assertEqual(usage.returncode, 64, usage.stderr)
        help_run = self.run_vexinfo("--help")
        self.assertEqual(help_run.returncode, 0, help_run.stderr)
        self.assertIn(b"--npy", help_run.stdout)
        for flag in ("--version", "-V"):
            with self.subTest(flag=flag):
                version_run = self.run_vexinfo(flag)
                self.assertEqual(version_run.returncode, 0, version_run.stderr)
                self.assertRegex(version_run.stdout, rb"^vexinfo (\d+(\.\d+)*), library \$Version: \1\$")


SKIPPED_STATUS = 77  # CTest's SKIP_RETURN_CODE for these tests


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runner", action="append", default=[], metavar="PROGRAM")
    parser.add_argument("--reference-vexinfo", metavar="VEXINFO",
                        help="another build's vexinfo, whose output must be the same bytes")
    parser.add_argument("--case", action="append", default=[], metavar="NAME", help="run only this test")
    parser.add_argument("vexinfo")
    parser.add_argument("vexwrite")
    parser.add_argument("mex_dir", nargs="?")
    return parser.parse_args()


def run_tests(cases):
    """Runs the named tests (all without names); returns the exit status described above."""
    loader = unittest.TestLoader()
    if cases:
        suite = loader.loadTestsFromNames([f"{VexinfoTest.__name__}.{case}" for case in cases], sys.modules[__name__])
    else:
        suite = loader.loadTestsFromTestCase(VexinfoTest)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    for test, reason in result.skipped:
        print(f"SKIPPED {reason}" if result.testsRun == 1 else f"SKIPPED {test.id().rsplit('.', 1)[-1]}: {reason}")
    if not result.wasSuccessful() or result.testsRun == 0:
        return 1
    return SKIPPED_STATUS if result.skipped else 0


if __name__ == "__main__":
    arguments = parse_arguments()
    VEXINFO, VEXWRITE, MEX_DIR, RUNNER[:] = arguments.vexinfo, arguments.vexwrite, arguments.mex_dir, arguments.runner
    REFERENCE_VEXINFO = arguments.reference_vexinfo
    sys.exit(run_tests(arguments.case))

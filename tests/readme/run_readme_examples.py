"""Runs every code block of README.md and of the pages of docs/ as a user would, in the order of each file.

    run_readme_examples.py --source-dir SRC --build-dir BUILD --vexwrite VEXWRITE
                           --octave-batch OCTAVE_BATCH [--cxx CXX --library LIBRARY]
                           [--page PAGE.md]... [--timeout SECONDS]

The blocks run from a folder that stands for the project's root: every entry of
SRC, with build/ being BUILD, so that the README's relative paths (build/oct,
build/python, build/demo/sample.img) name this build. The sample that the demo
writes, build/demo/sample.img, is written first with the demo's own writer
(scripts/write_sample.sh) when it is missing.

Each block runs in a new process, and then once more, as a user runs a saved
example again; both runs must succeed.
  ```matlab, ```octave  in Octave (the one Octave command line), with package
                        installs going to a folder of this run
  ```python             python3 FILE.py, with PYTHONPATH=build/python
  ```sh                 bash -e FILE.sh
  ```cpp                a program: FILE.cpp compiled with CXX -std=c++20 -I SRC/include
                        FILE.cpp LIBRARY -lz -pthread, as docs/cpp.md builds one, and run
A block that cannot run here has the line
  <!-- example: skip (why) -->
right before it; it is reported as skipped, with the reason. An install route
has the line
  <!-- example: route -->
right before it: scripts/routes.sh runs it as written, where a user meets it
(CI: on a fresh machine, right after the main job); here it is reported as
skipped. A block of another language, or a marker of another form, fails.

The pages are README.md and docs/*.md of SRC, or those that --page names.
Ends with a line of counts for each page, then "readme examples: N passed,
N failed, N skipped" over all of them; the exit status is 1 when a block
failed.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

RUNNERS = {"matlab": "octave", "octave": "octave", "python": "python", "sh": "shell", "bash": "shell", "cpp": "cpp"}
FENCE = re.compile(r"^(?P<indent> *)(?P<fence>`{3,}|~{3,})\s*(?P<language>[^\s`]*)\s*$")
MARKER = re.compile(r"^\s*<!--\s*example:(?P<text>.*?)-->\s*$")
SKIP = re.compile(r"^\s*skip\s*\((?P<reason>.+)\)\s*$")
ROUTE = re.compile(r"^\s*route\s*$")
ROUTE_REASON = "an install route: scripts/routes.sh runs it where a user meets it"
RUNS_PER_BLOCK = 2
SHOWN_OUTPUT_LINES = 60  # of a failed run, its last lines


class Block:
    def __init__(self, number, line, language, code, skip_reason, marker_error):
        self.number = number
        self.line = line
        self.language = language
        self.code = code
        self.skip_reason = skip_reason
        self.marker_error = marker_error

    def name(self, page):
        return f"block {self.number} ({page}:{self.line}, ```{self.language or '(none)'})"


def read_blocks(readme):
    """The fenced code blocks of the file, each with the marker on the last non-blank line before it."""
    with open(readme, encoding="utf-8") as file:
        lines = file.read().splitlines()
    blocks = []
    previous = ""
    index = 0
    while index < len(lines):
        opening = FENCE.match(lines[index])
        if not opening:
            if lines[index].strip():
                previous = lines[index]
            index += 1
            continue
        indent = len(opening["indent"])
        fence = opening["fence"]
        code = []
        index += 1
        while index < len(lines):
            closing = lines[index].strip()
            if closing and set(closing) == {fence[0]} and len(closing) >= len(fence):
                break
            text = lines[index]
            code.append(text[min(indent, len(text) - len(text.lstrip(" "))):])
            index += 1
        skip_reason = marker_error = None
        marker = MARKER.match(previous)
        if marker:
            skip = SKIP.match(marker["text"])
            if skip:
                skip_reason = skip["reason"].strip()
            elif ROUTE.match(marker["text"]):
                skip_reason = ROUTE_REASON
            else:
                marker_error = (f"unknown marker {previous.strip()!r}; the forms are <!-- example: skip (why) --> "
                                "and <!-- example: route -->")
        line = index - len(code)  # the opening fence, counted from 1
        blocks.append(Block(len(blocks) + 1, line, opening["language"].lower(), "\n".join(code) + "\n",
                            skip_reason, marker_error))
        previous = ""
        index += 1
    return blocks


def make_root(source_dir, build_dir):
    """A folder with every entry of the source folder, and build/ being the build folder. It lies in the build
    folder, at the same path in every run, as a project's root does: a build that a block makes under build/
    (CMake's, which keeps the path of its sources) finds its sources again in the next run."""
    root = os.path.join(build_dir, "readme-root")
    shutil.rmtree(root, ignore_errors=True)
    os.mkdir(root)
    for entry in sorted(os.listdir(source_dir)):
        if entry not in ("build", ".git"):
            os.symlink(os.path.join(source_dir, entry), os.path.join(root, entry))
    os.symlink(build_dir, os.path.join(root, "build"))
    return root


def ensure_sample(source_dir, build_dir, vexwrite):
    sample = os.path.join(build_dir, "demo", "sample.img")
    if os.path.isfile(sample):
        print(f"sample: {sample} (already there)")
        return
    subprocess.run([os.path.join(source_dir, "scripts", "write_sample.sh"), vexwrite, sample], check=True)
    print(f"sample: {sample} (written now with scripts/write_sample.sh)")


def run_process(command, root, environment, timeout):
    """(passed, output) of one run; the whole process group goes when it runs too long."""
    process = subprocess.Popen(command, cwd=root, env=environment, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        output, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        text = output.decode("utf-8", "replace")
        return False, text + f"\n[did not finish within {timeout:g} s; stopped]\n"
    text = output.decode("utf-8", "replace")
    if process.returncode != 0:
        return False, text + f"\n[exit status {process.returncode}]\n"
    return True, text


def last_lines(text):
    lines = text.splitlines()
    if len(lines) <= SHOWN_OUTPUT_LINES:
        return text
    return f"[{len(lines) - SHOWN_OUTPUT_LINES} lines before these left out]\n" + "\n".join(
        lines[-SHOWN_OUTPUT_LINES:]) + "\n"


def block_command(block, root, scratch, folder, arguments):
    """The command line of one block and the environment it adds; its files go to folder."""
    runner = RUNNERS[block.language]
    stem = os.path.join(folder, f"block{block.number}")
    if runner == "octave":
        # Packages go to this run's folder with lists of their own, never to
        # the user's or the system's (pkg installs globally for root).
        packages = os.path.join(scratch, "octave-packages")
        os.makedirs(packages, exist_ok=True)
        setup = (f"pkg('prefix', '{packages}', '{packages}'); "
                 f"pkg('local_list', '{packages}/local_list'); "
                 f"pkg('global_list', '{packages}/global_list');\n")
        return [arguments.octave_batch, "--eval", setup + block.code], {}
    if runner == "python":
        with open(stem + ".py", "w", encoding="utf-8") as file:
            file.write(block.code)
        # Worker processes that a block starts import the package from here too.
        python_dir = os.path.join(root, "build", "python")
        return [arguments.python, stem + ".py"], {"PYTHONPATH": python_dir, "PYTHONDONTWRITEBYTECODE": "1"}
    if runner == "cpp":
        if not (arguments.cxx and arguments.library):
            return None, {}
        with open(stem + ".cpp", "w", encoding="utf-8") as file:
            file.write(block.code)
        compile_and_run = '"$1" -std=c++20 -I "$2/include" -o "$4" "$4.cpp" "$3" -lz -pthread && "$4"'
        return ["bash", "-c", compile_and_run, "cpp", arguments.cxx, arguments.source_dir, arguments.library,
                stem], {}
    with open(stem + ".sh", "w", encoding="utf-8") as file:
        file.write(block.code)
    return ["bash", "-e", stem + ".sh"], {}


def run_block(block, root, scratch, folder, arguments):
    """(passed, why) of a block run RUNS_PER_BLOCK times."""
    command, added = block_command(block, root, scratch, folder, arguments)
    if command is None:
        return False, "a C++ block needs --cxx and --library"
    environment = dict(os.environ, **added)
    for run in range(1, RUNS_PER_BLOCK + 1):
        passed, output = run_process(command, root, environment, arguments.timeout)
        if not passed:
            which = "first run" if run == 1 else f"run {run} (the runs before it passed)"
            return False, f"{which} failed; its output:\n{last_lines(output)}"
    return True, ""


def main():
    parser = argparse.ArgumentParser(description="Runs the code blocks of README.md.")
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--vexwrite", required=True)
    parser.add_argument("--octave-batch", required=True)
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--cxx", help="the C++ compiler of the build, for ```cpp blocks")
    parser.add_argument("--library", help="the library of the build (libvexload.a), for ```cpp blocks")
    parser.add_argument("--page", action="append", help="default: README.md and docs/*.md of the source folder")
    parser.add_argument("--timeout", type=float, default=300, help="seconds for one run of one block")
    arguments = parser.parse_args()
    source_dir = arguments.source_dir = os.path.realpath(arguments.source_dir)
    build_dir = os.path.realpath(arguments.build_dir)
    pages = arguments.page or [os.path.join(source_dir, "README.md")] + sorted(
        glob.glob(os.path.join(source_dir, "docs", "*.md")))

    ensure_sample(source_dir, build_dir, arguments.vexwrite)
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    page_lines = []
    scratch = tempfile.mkdtemp(prefix="vexload-readme-")
    try:
        root = make_root(source_dir, build_dir)
        for page in pages:
            counts = run_page(page, os.path.relpath(page, source_dir), root, scratch, arguments)
            page_lines.append(f"{os.path.relpath(page, source_dir)}: {counts['passed']} passed, "
                              f"{counts['failed']} failed, {counts['skipped']} skipped")
            for key in totals:
                totals[key] += counts[key]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(os.path.join(build_dir, "readme-root"), ignore_errors=True)
    print("\n".join(page_lines))
    print(f"readme examples: {totals['passed']} passed, {totals['failed']} failed, {totals['skipped']} skipped")
    return 1 if totals["failed"] else 0


def run_page(page, shown, root, scratch, arguments):
    """Runs the blocks of one page in order; their counts."""
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    # The files of each page's blocks in a folder of its own.
    folder = os.path.join(scratch, re.sub(r"\W", "_", shown))
    os.makedirs(folder, exist_ok=True)
    for block in read_blocks(page):
        name = block.name(shown)
        if block.marker_error:
            passed, why = False, block.marker_error
        elif block.skip_reason is not None:
            counts["skipped"] += 1
            print(f"skipped: {name}: {block.skip_reason}")
            continue
        elif block.language not in RUNNERS:
            passed, why = False, ("no runner for this language (matlab, octave, python, sh, bash, cpp); "
                                  "mark it <!-- example: skip (why) --> if it cannot run")
        else:
            passed, why = run_block(block, root, scratch, folder, arguments)
        if passed:
            counts["passed"] += 1
            print(f"passed: {name}")
        else:
            counts["failed"] += 1
            print(f"FAILED: {name}: {why}")
            print("  the block:\n" + "".join(f"    {line}\n" for line in block.code.splitlines()))
        sys.stdout.flush()
    return counts


if __name__ == "__main__":
    sys.exit(main())

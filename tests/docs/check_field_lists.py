"""The 31 fields are described in these places, each in its host's words: the README's table (and any table of
fields on a page of docs/), the help file vexload.m, the Python package's field help and its type stubs. Each
must list the result's fields, in their order, as the library's field table (include/vexload/vexload.h) has them.
A page's table of fields is one whose header row begins with "| Field |"; the README must have one.

    check_field_lists.py SOURCE_DIR
"""

import re
import sys
from pathlib import Path

AXES = "XYZFI"


def expand(names):
    """'Nx, Ny, Nz, Nf' and 'ScaleX ... ScaleI' (or the ellipsis character) as the names they stand for."""
    names = names.replace("`", "").replace("\u2026", "...")
    ranged = re.fullmatch(r"\s*(\w+)X\s*\.\.\.\s*\1I\s*", names)
    if ranged:
        return [ranged.group(1) + axis for axis in AXES]
    return [name.strip() for name in names.split(",") if name.strip()]


def library_fields(root):
    table = (root / "include/vexload/vexload.h").read_text()
    body = re.search(r"kResultFieldNames = \{(.*?)\};", table, re.S).group(1)
    return re.findall(r'"(\w+)"', body)


def page_field_tables(page):
    """The field names of each table of fields on a page, one list a table."""
    tables = []
    rows = None
    for line in page.read_text().splitlines():
        if re.match(r"^\| Field \|", line):
            rows = []
            tables.append(rows)
        elif rows is not None and line.startswith("|"):
            row = re.match(r"^\| ((?:`\w+`[ ,….]*)+) \|", line)
            if row:
                rows += expand(row.group(1))
        else:
            rows = None
    return tables


def page_places(root):
    """(place, reader) of every table of fields on the README and the pages of docs/."""
    places = []
    for page in [root / "README.md"] + sorted((root / "docs").glob("*.md")):
        tables = page_field_tables(page)
        if page.name == "README.md" and not tables:
            tables = [[]]  # the README must list them
        for number, fields in enumerate(tables, 1):
            name = str(page.relative_to(root)) + (f", table {number}" if len(tables) > 1 else "")
            places.append((name, lambda root, fields=fields: fields))
    return places


def help_file_fields(root):
    text = (root / "host/mex/vexload.m").read_text()
    block = text.split("with these fields:", 1)[1].split("\n%\n", 2)[1]
    # Continuation lines are indented further than a field's name.
    return re.findall(r"^%     (\w+)\s", block, re.M)


def python_help_fields(root):
    text = (root / "host/python/vexload/__init__.py").read_text()
    block = re.search(r'_FIELDS_HELP = """\\\n(.*?)\n\n', text, re.S).group(1)
    fields = []
    for line in block.splitlines():
        match = re.match(r"    (\w+(?:, \w+)*|\w+ \.\.\. \w+)(?:\s{2,}|$)", line)
        if match:
            fields += expand(match.group(1))
    return fields


def stub_fields(root):
    text = (root / "host/python/vexload/__init__.pyi").read_text()
    record = text.split("class Record", 1)[1].split("\n    def ", 1)[0]
    return re.findall(r"^    (\w+): ", record, re.M)


def main():
    root = Path(sys.argv[1])
    expected = library_fields(root)
    failures = 0
    places = page_places(root) + [("host/mex/vexload.m", help_file_fields),
                                  ("host/python/vexload/__init__.py", python_help_fields),
                                  ("host/python/vexload/__init__.pyi", stub_fields)]
    for place, read in places:
        found = read(root)
        if found == expected:
            print(f"ok    {place}: the {len(found)} fields in order")
        else:
            failures += 1
            missing = [name for name in expected if name not in found]
            extra = [name for name in found if name not in expected]
            print(f"FAIL  {place}: {len(found)} fields; missing {missing}, not fields {extra}, order {found}")
    print(f"field lists: {len(places) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

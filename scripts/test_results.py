#!/usr/bin/env python3
"""Counts the tests of one run from its JUnit XML report: CTest's
(ctest --output-junit FILE) or GoogleTest's (--gtest_output=xml:FILE).

    test_results.py REPORT.xml

Prints "PASSED FAILED SKIPPED" on the first line, then one line per skipped
test: "NAME: REASON". A test passed only when it ran and passed: a skipped test
is never counted as passed, and a CTest test that did not run for any other
reason (its program missing, a fixture failed) counts as failed.

A skip's reason is what the test printed for it: GoogleTest's message after
"Skipped", or the lines that begin with "SKIPPED " (pytest's -rs summary, the
vexinfo and Octave test runners).
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

GTEST_SKIP_MESSAGE = re.compile(r": Skipped\n(.*?)\n*\[  SKIPPED \]", re.DOTALL)


def skip_reason(output):
    """The reason a skipped CTest test printed, from its output."""
    reasons = [" ".join(message.split()) for message in GTEST_SKIP_MESSAGE.findall(output)]
    reasons += [line[len("SKIPPED "):].strip() for line in output.splitlines() if line.startswith("SKIPPED ")]
    reasons = [reason for reason in reasons if reason]
    return "; ".join(reasons) if reasons else "no reason printed"


def count(report):
    passed = failed = 0
    skips = []
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        name = case.get("name")
        classname = case.get("classname")
        skipped = case.find("skipped")
        if case.get("result") is not None:  # GoogleTest: status "run", result "completed" or "skipped"
            name = f"{classname}.{name}"
            if case.find("failure") is not None:
                failed += 1
            elif case.get("result") == "skipped" or skipped is not None:
                message = skipped.get("message", "") if skipped is not None else ""
                skips.append((name, " ".join(message.split("\n", 1)[-1].split()) or "no reason printed"))
            else:
                passed += 1
            continue
        status = case.get("status")  # CTest: "run", "fail", "notrun" or "disabled"
        if status == "run":
            passed += 1
        elif status == "disabled":
            skips.append((name, "disabled"))
        elif status == "notrun" and skipped is not None and skipped.get("message", "").startswith("SKIP_"):
            skips.append((name, skip_reason(case.findtext("system-out") or "")))
        else:
            failed += 1
    return passed, failed, skips


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        passed, failed, skips = count(sys.argv[1])
    except (OSError, ElementTree.ParseError) as error:
        sys.exit(f"test_results.py: no report of the tests in {sys.argv[1]}: {error}")
    print(passed, failed, len(skips))
    for name, reason in skips:
        print(f"{name}: {reason}")


if __name__ == "__main__":
    main()

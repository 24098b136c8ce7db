#!/usr/bin/env python3
"""Fails when a test's name would change from run to run or cannot be read.

    check_test_names.py BUILD_FOLDER

Lists the tests that CTest knows in BUILD_FOLDER. A name may hold only ASCII
letters, digits and "_", "/" and "."; a parameterised case must be named by
its suite's name generator, not by its index (a name ending "/<number>") or
by its printed parameter, which can hold pointers.
"""

import re
import subprocess
import sys

NAME = re.compile(r"^[A-Za-z0-9_./]+$")
BY_INDEX = re.compile(r"/[0-9]+$")


def main():
    listing = subprocess.run(["ctest", "--test-dir", sys.argv[1], "-N"], capture_output=True, text=True,
                             check=True).stdout
    names = re.findall(r"^\s*Test\s+#\d+: (.*)$", listing, re.MULTILINE)
    if not names:
        print("no tests listed", file=sys.stderr)
        return 1
    bad = [name for name in names if not NAME.match(name) or BY_INDEX.search(name)]
    for name in bad:
        print("unreadable or unstable test name: " + name[:200], file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

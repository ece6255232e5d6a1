"""The version of setup this tool belongs to, whose one home is the
project() line of the source tree's CMakeLists.txt: read from there in the
source tree, from _version.py beside this file in an installed package
(cmake --install writes it)."""

import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT_LINE = re.compile(r"^project\(setup VERSION ([0-9.]+)", re.M)


def read_version():
    """The version, or "unknown" outside both places."""
    try:
        from ._version import VERSION as installed
        return installed
    except ImportError:
        pass
    try:
        with open(os.path.join(HERE, "..", "..", "CMakeLists.txt"), encoding="utf-8") as f:
            found = PROJECT_LINE.search(f.read())
    except OSError:
        found = None
    return found.group(1) if found else "unknown"


VERSION = read_version()

#!/usr/bin/env python3
"""Tests of the tool's --version (tools/setupkit/version.py): the project's
version in the source tree, the one the install wrote in an installed
package, and "unknown" in neither."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from support import PACKAGE, TOOL

# The build's project(setup VERSION ...), which the test is given.
VERSION = os.environ.get("SETUP_VERSION", "")


class VersionTest(unittest.TestCase):
    def test_version_of_each_place(self):
        top = tempfile.mkdtemp(prefix="version-")
        self.addCleanup(shutil.rmtree, top)
        copy = os.path.join(top, "tools")
        shutil.copytree(PACKAGE, os.path.join(copy, "setupkit"),
                        ignore=shutil.ignore_patterns("__pycache__", "_version.py"))
        shutil.copy(TOOL, copy)
        installed = os.path.join(top, "installed")
        shutil.copytree(copy, installed)
        with open(os.path.join(installed, "setupkit", "_version.py"), "w") as f:
            f.write('VERSION = "9.8.7"\n')
        cases = [("source tree", TOOL, VERSION),
                 ("installed package", os.path.join(installed, "mkinstaller.py"), "9.8.7"),
                 ("neither", os.path.join(copy, "mkinstaller.py"), "unknown")]
        for label, tool, expected in cases:
            with self.subTest(label):
                result = subprocess.run([sys.executable, tool, "--version"], capture_output=True,
                                        text=True)
                self.assertEqual((result.returncode, result.stdout),
                                 (0, "mkinstaller.py %s\n" % expected))


if __name__ == "__main__":
    unittest.main()

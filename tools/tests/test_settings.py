#!/usr/bin/env python3
"""Tests of what is derived from the table of settings
(tools/setupkit/settings.py): the CMake function's arguments and the
README's table."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from support import LAUNCHER, TOOL, TOOLS

from setupkit import cli, settings
from setupkit.area import read_profile

README = os.path.join(TOOLS, "..", "README.md")
TABLE_START = "<!-- the table of settings, made by python3 tools/setupkit/settings.py readme -->"
TABLE_END = "<!-- end of the table of settings -->"


class TableTest(unittest.TestCase):
    """The places the table of settings is made into."""

    def test_readme_table_is_the_tables(self):
        with open(README, encoding="utf-8") as f:
            text = f.read()
        start, end = text.index(TABLE_START), text.index(TABLE_END)
        shown = text[start + len(TABLE_START):end].strip("\n").split("\n")
        self.assertEqual(shown, settings.readme_table(),
                         "README.md's table differs: python3 tools/setupkit/settings.py readme")

    def test_each_option_gives_its_record(self):
        parser = cli.parser_of()
        for s in settings.SETTINGS:
            if not s.option:
                continue
            with self.subTest(s.option):
                if s.kind == "flag":
                    args, value = [s.option], "1"
                elif s.kind in settings.LIST_KINDS:
                    args, value = [s.option + "=-a", s.option + "=", s.option + "=-b"], "-a\n-b"
                else:
                    args, value = [s.option, "x"], "x"
                self.assertEqual(cli.chosen_settings(parser.parse_args(args)), {s.key: value})

    def test_cmake_asks_the_table(self):
        lines = subprocess.run([sys.executable, "-B", settings.__file__, "cmake"],
                               capture_output=True, text=True, check=True).stdout.splitlines()
        words = {line.split()[0]: line.split()[1:] for line in lines}
        for name in ("UNINSTALLER", "PASS_ARGUMENTS", "FILE_MODES"):
            self.assertIn(name, words["SETUP_PROFILE_FLAGS"])
        for name in ("CLASS_PATH", "JAVA_OPTIONS"):
            self.assertIn(name, words["SETUP_PROFILE_LISTS"])
        self.assertIn("SETUP_DEFAULT_GRACE_SECONDS 10", lines)
        self.assertIn("SETUP_PROFILE_OPTION_MESSAGES --messages", lines)


class CMakeTest(unittest.TestCase):
    """The CMake function's arguments become the tool's options."""

    def configure(self, profile):
        """Configures a project without languages that makes the installer p
        with the profile; returns the result and the tool options recorded
        for it, or None."""
        top = tempfile.mkdtemp(prefix="profile-")
        self.addCleanup(shutil.rmtree, top)
        module = os.path.join(os.path.dirname(TOOL), "..", "cmake", "SelfExtractingInstaller.cmake")
        with open(os.path.join(top, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.16)\nproject(p LANGUAGES NONE)\n"
                    "include(\"%s\")\nadd_self_extracting_installer(p PAYLOAD_DIR payload "
                    "LAUNCHER \"%s\" %s)\n" % (os.path.abspath(module), TOOL, profile))
        build = os.path.join(top, "build")
        result = subprocess.run(["cmake", "-S", top, "-B", build], capture_output=True, text=True)
        try:
            with open(os.path.join(build, "p_profile.txt")) as f:
                return result, f.read()
        except FileNotFoundError:
            return result, None

    def test_the_build_asks_the_tool(self):
        result, options = self.configure("JAVA_MIN_VERSION 17 JAVA_MAX_VERSION 11")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("add_self_extracting_installer(p): the maximum Java version 11 is below "
                      "the minimum 17", " ".join(result.stderr.split()))
        self.assertNotIn("mkinstaller: error:", result.stderr)
        self.assertIsNone(options)

    def test_settings_become_the_tools_options(self):
        cases = [  # the arguments, the tool's options
            ("JAVA_MIN_VERSION 11 UNINSTALLER GRACE_SECONDS 0",
             "--java-min-version;11;--grace-seconds;0;--uninstaller"),
            ("QUIET_SILENT off END_WITH_JAVA on REMOVE_LEFTOVERS auto",
             "--quiet-silent;off;--end-with-java;on;--remove-leftovers;auto"),
            ("FILE_MODES PASS_ARGUMENTS", "--pass-arguments;--file-modes"),
            ('MAIN_CLASS com.acme.setup.Main CLASS_PATH lib/a.jar lib/b.jar JAVA_OPTIONS -Xmx512m '
             '-Dacme.mode=setup TITLE "Acme Setup" DOWNLOAD_URL https://acme.example/java',
             "--main-class;com.acme.setup.Main;--title;Acme Setup;"
             "--download-url;https://acme.example/java;--class-path=lib/a.jar;"
             "--class-path=lib/b.jar;--java-options=-Xmx512m;--java-options=-Dacme.mode=setup"),
            # A list keyword alone chooses no elements.
            ("CLASS_PATH JAVA_OPTIONS", "--class-path=;--java-options="),
            ("UTF8_OUTPUT off MODERN_TEXTS on", "--utf8-output;off;--modern-texts;on"),
            ("USABLE_TMPDIR off", "--usable-tmpdir;off"),
        ]
        for arguments, expected in cases:
            with self.subTest(arguments):
                result, options = self.configure(arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(options, expected + "\n")

    def test_messages_file_from_the_source_directory(self):
        # The tool runs in the binary directory: the option names the file
        # where the product's CMakeLists.txt lies.
        result, options = self.configure("MESSAGES texts/es.txt")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(options, r"^--messages;/.*/profile-[^/;]+/texts/es\.txt\n$")

    @unittest.skipUnless(os.path.isfile(LAUNCHER), "SETUP_BINARY names no launcher")
    def test_grace_default_of_the_build(self):
        # Without GRACE_SECONDS the launcher's own value stands: the build's
        # default, which the default area holds.
        result, options = self.configure("JAVA_MIN_VERSION 11")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(options, "--java-min-version;11\n")
        self.assertEqual(read_profile(LAUNCHER)["grace_seconds"], "10")


if __name__ == "__main__":
    unittest.main()

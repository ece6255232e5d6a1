"""How a launcher with a version range finds the Java the user has: a java
on PATH that is a link judged at its real home, a refused -javahome told
with its reason and never replaced, the payload's runtime before the
installed ones unless the product puts the installed ones first; and the
default setup, which keeps the classic search."""

import os
import shutil
import sys
import tempfile
import unittest

from launchlib import (JAVA_USAGE, MODERN_STATUS, PAYLOAD, SETUP, SOURCE, SandboxedTest, base_env,
                       make_runtime, run, stamp_launcher, usage_pattern)

sys.path.insert(0, os.path.join(SOURCE, "tools"))
from setupkit.area import encode_area, find_area, read_profile  # noqa: E402

RANGE_USAGE = usage_pattern("messages_modern_no_find_java_range_usage", "11", "16", None, "setup")

STAMPED = None
MODERN = MODERN_INSTALLED_FIRST = CLASSIC_RANGE = None  # stamped once for the module


def setUpModule():
    global STAMPED, MODERN, MODERN_INSTALLED_FIRST, CLASSIC_RANGE
    STAMPED = tempfile.mkdtemp(prefix="stamped-")
    common = ["--java-min-version", "11", "--java-max-version", "16", "--grace-seconds", "0"]
    MODERN = stamp("setup-modern", *common)
    MODERN_INSTALLED_FIRST = stamp("setup-installed-first", *common, "--installed-first", "on")
    CLASSIC_RANGE = stamp("setup-classic-range", *common, "--modern-discovery", "off")


def tearDownModule():
    shutil.rmtree(STAMPED)


def stamp(name, *settings):
    """The default setup with settings written into its area by the tool."""
    path = os.path.join(STAMPED, name)
    return stamp_launcher(path, *settings)


def needing_glibc(launcher, name, version):
    """A copy of launcher whose profile says its payload runtime needs the C
    library version, as the tool records it for a runtime's ELF files."""
    with open(launcher, "rb") as f:
        data = f.read()
    profile = read_profile(launcher)
    profile["runtime_glibc"] = version
    offset, size = find_area(data)
    path = os.path.join(STAMPED, name)
    with open(path, "wb") as f:
        f.write(data[:offset] + encode_area(profile, size) + data[offset + size:])
    os.chmod(path, 0o755)
    return path


def payload_with_runtime(sb, version):
    """The payload with a runtime under package/jre whose java records its run."""
    home = make_runtime(sb.path("bundled"), sb.record, version=version, libdir="lib")
    with open(os.path.join(home, "bin", "java"), "rb") as f:
        script = f.read()
    return dict(PAYLOAD, **{"package/jre/lib/libjava.so": b"", "package/jre/bin/java": script})


class Discovery(SandboxedTest):
    def linked_java(self, sb, home, name="links"):
        """A directory holding only java, a link to home's java."""
        links = sb.path(name)
        os.mkdir(links)
        os.symlink(os.path.join(home, "bin", "java"), os.path.join(links, "java"))
        return links

    def test_which_runtime_each_launcher_runs(self):
        # Installed runtimes: "path" (12) and "home" (13) in the sandbox,
        # "linked" (14) reached through a link on PATH; the payload's is 15.
        # The payload runtime, extracted into the work directory, shows as
        # "payload".
        cases = [  # launcher, payload, JAVA_HOME, PATH, expected
            (MODERN, True, "home", "path", "payload"),
            (MODERN, False, "home", "path", "home"),
            (MODERN, False, None, "links:path", "linked"),
            (MODERN, False, None, "old:path", "path"),  # the first that passes, not the newest
            (MODERN_INSTALLED_FIRST, True, None, "path", "path"),
            (MODERN_INSTALLED_FIRST, True, None, None, "payload"),
            (CLASSIC_RANGE, False, None, "links", None),  # a link's own directory is judged
            (CLASSIC_RANGE, False, None, "old:path", "path"),
        ]
        for launcher, payload, java_home, path, expected in cases:
            with self.subTest(launcher=os.path.basename(launcher), payload=payload,
                              java_home=java_home, path=path):
                sb = self.sandbox()
                homes = {name: make_runtime(sb.path(name), sb.record, version=version, libdir="lib")
                         for name, version in (("path", "12"), ("home", "13"), ("linked", "14"),
                                               ("old", "10"))}
                self.linked_java(sb, homes["linked"])
                entries = payload_with_runtime(sb, "15") if payload else PAYLOAD
                exe = self.installer(sb, launcher, entries)
                env = base_env(sb, JAVA_HOME=homes[java_home] if java_home else None,
                               PATH=":".join(homes[p] + "/bin" if p in homes else sb.path(p)
                                             for p in path.split(":")) if path else None)
                result = run(exe, ["-console", "-tmpdir", sb.tmp], sb, env=env)
                # The reviewed texts tell of the runtime's files only when
                # there are some to extract, and name it plain Java.
                self.assertEqual(MODERN_STATUS["unzipping_java_files"] in result.out,
                                 expected == "payload", result.out)
                self.assertNotIn("Runtime Environment", result.out)
                if expected is None:
                    self.assertEqual(result.status, 1, result.err)
                    self.assertFalse(sb.java_started())
                    continue
                self.assertEqual((result.status, result.err), (0, ""))
                java = sb.recorded("args")[0]
                if expected == "payload":
                    self.assertRegex(java, r"/setup[A-Za-z0-9]{6}/package/jre/bin/java$")
                else:
                    self.assertEqual(java, homes[expected] + "/bin/java")

    def test_a_refused_javahome_is_told_and_not_replaced(self):
        cases = [  # what -javahome names, its first error line
            ("old", "Error: The Java in '{}' is version 10, which this application cannot use.\n"),
            ("empty", "Error: Could not find the required version of Java in '{}'.\n"),
        ]
        for named, error in cases:
            with self.subTest(named):
                sb = self.sandbox()
                make_runtime(sb.path("old"), sb.record, version="10", libdir="lib")
                os.mkdir(sb.path("empty"))
                good = make_runtime(sb.path("good"), sb.record, version="11", libdir="lib")
                exe = self.installer(sb, MODERN, payload_with_runtime(sb, "15"))
                env = base_env(sb, JAVA_HOME=good, PATH=good + "/bin")
                result = run(exe, ["-console", "-javahome", sb.path(named), "-tmpdir", sb.tmp],
                             sb, env=env)
                self.assertEqual(result.status, 1)
                self.assertFalse(sb.java_started())
                first = error.format(sb.path(named))
                self.assertTrue(result.err.startswith(first), result.err)
                self.assertRegex(result.err[len(first):], "^" + RANGE_USAGE.pattern + "$")

    def test_the_default_setup_replaces_a_refused_javahome_silently(self):
        sb = self.sandbox()
        make_runtime(sb.path("old"), sb.record, version="1.3.1")
        good = make_runtime(sb.path("good"), sb.record, version="1.5.0")
        exe = self.installer(sb, SETUP)
        result = run(exe, ["-console", "-javahome", sb.path("old"), "-tmpdir", sb.tmp], sb,
                     env=base_env(sb, PATH=good + "/bin"))
        self.assertEqual((result.status, result.err), (0, ""))
        self.assertEqual(sb.recorded("args")[0], good + "/bin/java")

    def test_the_default_setup_judges_a_linked_java_at_the_links_directory(self):
        sb = self.sandbox()
        home = make_runtime(sb.path("rt"), sb.record, version="1.5.0")
        links = self.linked_java(sb, home)
        exe = self.installer(sb, SETUP)
        result = run(exe, ["-console", "-tmpdir", sb.tmp], sb, env=base_env(sb, PATH=links))
        self.assertEqual(result.status, 1)
        self.assertFalse(sb.java_started())
        self.assertTrue(result.err.startswith(
            "Error: Could not find the required version of the Java(TM) 2 Runtime Environment.\n"),
            result.err)


    def test_a_payload_runtime_that_needs_a_newer_c_library(self):
        # No C library is 9.99: the payload runtime cannot run here. A range
        # launcher passes it over, unextracted, for an installed one; when
        # none serves, and in the default setup, which still chooses it,
        # the launcher tells why instead of starting it.
        need = "Error: The Java runtime in this installer needs version 9.99 or later of the GNU " \
               "C library (glibc); this system has "
        cases = [  # launcher, payload runtime version, installed runtime, expected usage
            (needing_glibc(MODERN, "modern-glibc", "9.99"), "15", "12", None),
            (needing_glibc(MODERN, "modern-glibc", "9.99"), "15", None, RANGE_USAGE),
            (needing_glibc(CLASSIC_RANGE, "classic-glibc", "9.99"), "15", "12", None),
            (needing_glibc(SETUP, "default-glibc", "9.99"), "1.5.0", "1.5.0", JAVA_USAGE),
            (needing_glibc(MODERN, "modern-old-glibc", "2.0"), "15", "12", "payload"),
        ]
        for launcher, bundled, installed, expected in cases:
            with self.subTest(launcher=os.path.basename(launcher), installed=installed):
                sb = self.sandbox()
                libdir = "lib/" + os.environ["SETUP_JAVA_ARCH"] if launcher.endswith(
                    "default-glibc") else "lib"
                home = installed and make_runtime(sb.path("rt"), sb.record, version=installed,
                                                  libdir=libdir)
                entries = payload_with_runtime(sb, bundled)
                if libdir != "lib":
                    entries["package/jre/%s/libjava.so" % libdir] = b""
                exe = self.installer(sb, launcher, entries)
                env = base_env(sb, PATH=home + "/bin" if home else None)
                result = run(exe, ["-console", "-tmpdir", sb.tmp], sb, env=env)
                if expected in (None, "payload"):
                    self.assertEqual((result.status, result.err), (0, ""))
                    java = sb.recorded("args")[0]
                    if expected == "payload":
                        self.assertRegex(java, r"/package/jre/bin/java$")
                    else:
                        self.assertEqual(java, home + "/bin/java")
                        self.assertNotIn(MODERN_STATUS["unzipping_java_files"], result.out)
                    continue
                self.assertEqual(result.status, 1, result.err)
                self.assertFalse(sb.java_started())
                self.assertTrue(result.err.startswith(need), result.err)
                first, rest = result.err.split("\n", 1)
                self.assertRegex(first, r"this system has [0-9.]+\.$")
                self.assertRegex(rest, "^" + expected.pattern + "$")


if __name__ == "__main__":
    unittest.main()

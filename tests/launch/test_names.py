"""The names a launch is known by: the program name it was started with
(argv[0]), which need not lead to its own file, and the installer's file
name, from which its work directory is named."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from launchlib import (MODERN_FULL_RUN, PAYLOAD, Sandbox, base_env, make_installer, make_runtime,
                       range_usage, remove_lock_file, run)

# No grace period, and a version rule that a fake "11" passes.
RANGE = os.environ["SETUP_RANGE_BINARY"]
JDK = os.environ.get("SETUP_JDK_HOME", "")
RANGE_USAGE = range_usage()

# Runs the installer named by its first argument from an anonymous copy in
# memory, with the program name "setup" and the rest of its arguments.
FROM_MEMORY = """import os, sys
fd = os.memfd_create("setup", 0)
with open(sys.argv[1], "rb") as source, open(fd, "wb") as copy:
    copy.write(source.read())
    readable = os.open(f"/proc/self/fd/{fd}", os.O_RDONLY)
os.execv(f"/proc/self/fd/{readable}", ["setup"] + sys.argv[2:])
"""


class ProgramName(unittest.TestCase):
    """Whatever argv[0] says, a launch runs its own payload and names its
    own file in its messages."""

    def setUp(self):
        self.sb = Sandbox()
        self.addCleanup(self.sb.close)
        self.exe = self.installer("inst", "setup", b"own\n")
        self.other = self.installer("other", "other-setup", b"other\n")
        # The installer runs in the work directory: it tells whose payload
        # is there.
        self.jre = make_runtime(self.sb.path("jre"), self.sb.record, status=3, version="11.0.2",
                                libdir="lib", on_run='/bin/cat package/which > "$R/which"')
        self.args = ["-console", "-javahome", self.jre, "-tmpdir", self.sb.tmp]

    def installer(self, folder, name, which):
        exe = make_installer(self.sb.path(folder), entries=dict(PAYLOAD, **{"package/which": which}),
                             name=name, launcher=RANGE)
        self.addCleanup(remove_lock_file, exe)
        return exe

    def assert_own_run(self, result):
        self.assertEqual((result.status, result.err, result.out), (3, "", MODERN_FULL_RUN))
        self.assertEqual(self.sb.recorded("which"), ["own"])
        os.unlink(os.path.join(self.sb.record, "which"))

    def test_argv0_that_does_not_lead_to_the_file(self):
        cases = [
            ("empty", "", self.sb.nopath),
            ("bare name not on PATH", "setup", self.sb.nopath),
            ("bare name, PATH unset", "setup", None),
            ("path of no file", self.sb.path("gone", "setup"), self.sb.nopath),
            ("another installer", self.other, self.sb.nopath),
            ("another installer on PATH", "other-setup", self.sb.path("other")),
            ("another program on PATH", "sh", "/bin"),
        ]
        for name, argv0, path in cases:
            with self.subTest(name):
                env = base_env(self.sb, PATH=path)
                self.assert_own_run(run(self.exe, self.args, self.sb, env=env, argv0=argv0))
                helped = run(self.exe, ["-help"], self.sb, env=env, argv0=argv0)
                self.assertEqual((helped.status, helped.out, helped.err), (0, RANGE_USAGE, ""),
                                 "names its own file")

    def test_argv0_of_the_file_itself_is_kept(self):
        link = self.sb.path("link-setup")
        os.symlink(self.exe, link)
        for argv0, path in ((self.exe, self.sb.nopath), ("link-setup", self.sb.root)):
            with self.subTest(argv0=argv0):
                env = base_env(self.sb, PATH=path)
                self.assert_own_run(run(self.exe, self.args, self.sb, env=env, argv0=argv0))
                helped = run(self.exe, ["-help"], self.sb, env=env, argv0=argv0)
                self.assertEqual(helped.out, RANGE_USAGE.replace("'setup'", f"'{os.path.basename(argv0)}'"))

    def test_file_with_no_name(self):
        result = run(self.exe, self.args, self.sb, wrapper=[sys.executable, "-c", FROM_MEMORY])
        self.assert_own_run(result)


class HiddenWorkDir(unittest.TestCase):
    def test_work_directory_is_never_hidden(self):
        # The dot behind a dropped "\u00fc" once began the name.
        sb = Sandbox()
        self.addCleanup(sb.close)
        jre = make_runtime(sb.path("jre"), sb.record, version="11.0.2", libdir="lib")
        for name, prefix in (("\u00fc.bin", "bi"), (".setup", "setu"), ("..\u00e9", "setup")):
            with self.subTest(name=name):
                exe = make_installer(sb.path("inst"), name=name, launcher=RANGE)
                self.addCleanup(remove_lock_file, exe)
                result = run(exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], sb)
                self.assertEqual((result.status, result.err), (0, ""))
                self.assertRegex(os.path.basename(sb.recorded("cwd")[0]), "^" + prefix + "[A-Za-z0-9]{6}$")


@unittest.skipUnless(os.access(os.path.join(JDK, "bin", "javac"), os.X_OK), "needs a JDK")
class WorkDirName(unittest.TestCase):
    """The work directory's name is one that a real Java loads its main class
    from, whatever the installer's name and the locale."""

    @classmethod
    def setUpClass(cls):
        build = tempfile.mkdtemp(prefix="launch_test.")
        try:
            with open(os.path.join(build, "quorvel.java"), "w") as f:
                f.write("public class quorvel { public static void main(String[] a) { System.exit(7); } }\n")
            subprocess.run([os.path.join(JDK, "bin", "javac"), "quorvel.java"], cwd=build, check=True)
            with open(os.path.join(build, "quorvel.class"), "rb") as f:
                cls.main_class = f.read()
        finally:
            shutil.rmtree(build)

    def test_real_java_loads_its_class_from_the_work_directory(self):
        sb = Sandbox()
        self.addCleanup(sb.close)
        jre = make_runtime(sb.path("jre"), sb.record, version="11.0.2", libdir="lib",
                           on_run=f'exec "{JDK}/bin/java" "$@"')
        entries = dict(PAYLOAD, **{"quorvel.class": self.main_class})
        for name, prefix in (("日本.bin", "setup"), ("abcdé.bin", "abcd"), ("a b.c", "ab.c")):
            exe = make_installer(sb.path("inst"), entries=entries, name=name, launcher=RANGE)
            self.addCleanup(remove_lock_file, exe)
            for locale in ("C", "ja_JP.UTF-8", "en_US.UTF-8"):
                with self.subTest(name=name, locale=locale):
                    env = base_env(sb, LC_ALL=locale)
                    result = run(exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], sb, env=env)
                    self.assertEqual((result.status, result.err), (7, ""))
                    workdir = [a for a in sb.recorded("args") if a.startswith("-Djava.io.tmpdir=")]
                    self.assertRegex(os.path.basename(workdir[0]), "^" + re.escape(prefix) + "[A-Za-z0-9]{6}$")
            os.unlink(exe)


if __name__ == "__main__":
    unittest.main()

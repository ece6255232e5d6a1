"""The two flags of a product's profile, stamped by the installer tool on the
default setup: arguments after "--" passed on to the installer as typed, and
extracted files with the modes the archive records; and the default setup,
which has neither."""

import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from launchlib import (JAVA_ARCH, PAYLOAD, SETUP, TOOL, SandboxedTest, USAGE, launch,
                       make_installer, make_runtime, parallel, range_usage, remove_lock_file, run)
from test_locale import installer_in

STAMPED = PASSING = RANGE_PASSING = None
# A range from 11 to 16 without "--".
RANGE = os.environ["SETUP_RANGE_BINARY"]


def setUpModule():
    global STAMPED, PASSING, RANGE_PASSING
    STAMPED = tempfile.mkdtemp(prefix="flags-")
    PASSING = os.path.join(STAMPED, "setup-passing")
    tool("--launcher", SETUP, "--output", PASSING, "--pass-arguments", "--grace-seconds", "0")
    RANGE_PASSING = os.path.join(STAMPED, "setup-range-passing")
    tool("--launcher", SETUP, "--output", RANGE_PASSING, "--pass-arguments", "--java-min-version",
         "11", "--grace-seconds", "0")


def tearDownModule():
    shutil.rmtree(STAMPED)


def tool(*args):
    subprocess.run([sys.executable, TOOL] + list(args), check=True,
                   stdout=subprocess.DEVNULL)


def recorded_bytes(sb, name):
    """A record of the fake runtime as byte lines: the arguments need not be
    text in any code set."""
    with open(sb.path("record", name), "rb") as f:
        return f.read().split(b"\n")[:-1]


class Flags(SandboxedTest):
    """Launches of the launchers stamped with the flags."""


class PassArguments(Flags):
    def prepare(self, head, tail):
        """A sandbox, its installer on the passing launcher, and the command
        line: -javahome and -tmpdir into the sandbox, then head and tail
        (which may hold bytes)."""
        sb = self.sandbox()
        exe = make_installer(sb.path("inst"), launcher=PASSING)
        self.addCleanup(remove_lock_file, exe)
        jre = make_runtime(sb.path("jre"), sb.record)
        return sb, exe, ["-javahome", jre, "-tmpdir", sb.tmp] + head + tail

    def test_arguments_after_the_double_dash_follow_the_launchers_own(self):
        cases = [  # options before "--" and after, what the installer gets after the main class
            (["-console", "--"], ["-x", "", "é", b"\xff\x01"],
             [b"-nodisplay", b"-x", b"", "é".encode(), b"\xff\x01"]),
            (["-silent", "answers", "-id", "--"], ["--", "-help", "-console"],
             [b"-nodisplay", b"-noconsole", b"-state", b"<root>/answers", b"-id", b"--", b"-help",
              b"-console"]),
            # An option's value is taken whatever it looks like, "--" included.
            (["-console", "-savestate", "--", "--"], ["a b"],
             [b"-nodisplay", b"-saveState", b"<root>/--", b"a b"]),
            (["-console", "--"], [], [b"-nodisplay"]),
        ]
        prepared = [self.prepare(head, tail) for head, tail, _ in cases]
        results = parallel(lambda p: run(p[1], p[2], p[0]), prepared)
        for (head, tail, expected), (sb, _, _), result in zip(cases, prepared, results):
            with self.subTest(head=head, tail=tail):
                self.assertEqual((result.status, result.err), (0, ""))
                args = recorded_bytes(sb, "args")
                quorvel = args.index(b"quorvel")
                root = os.fsencode(sb.root)
                self.assertEqual(args[quorvel + 1:], [a.replace(b"<root>", root) for a in expected])

    def test_the_installer_learns_where_relative_arguments_start(self):
        # Java runs in the work directory: "answers" after "--" names a file
        # of the directory the launcher was started in, which setup.cwd
        # holds, when that directory still exists.
        for deleted in (False, True):
            with self.subTest(deleted=deleted):
                sb, exe, args = self.prepare(["-console", "--"], ["answers"])
                here = sb.path("here")
                os.mkdir(here)
                preexec = (lambda: os.rmdir(here)) if deleted else None
                result = launch(exe, args, sb, cwd=here, preexec=preexec).finish()
                self.assertEqual((result.status, result.err), (0, ""))
                argv = sb.recorded("args")
                self.assertEqual([a for a in argv if a.startswith("-Dsetup.cwd")],
                                 [] if deleted else ["-Dsetup.cwd=" + here])
                self.assertEqual(argv[-2:], ["-nodisplay", "answers"])
                self.assertNotEqual(sb.recorded("cwd"), [here])

    def test_before_the_double_dash_options_are_read_as_ever(self):
        cases = [  # options, status, error output
            (["-bogus", "--", "x"], 1, "Error: '-bogus' is not a valid argument.\n" + USAGE),
            (["-help", "--", "x"], 0, USAGE),
        ]
        for head, status, err in cases:
            with self.subTest(head):
                sb, exe, args = self.prepare(head, [])
                result = run(exe, args, sb)
                self.assertEqual((result.status, result.out, result.err), (status, "", err))
                self.assertFalse(sb.java_started())

    def test_the_default_setup_refuses_the_double_dash(self):
        sb = self.sandbox()
        exe = make_installer(sb.path("inst"))
        self.addCleanup(remove_lock_file, exe)
        jre = make_runtime(sb.path("jre"), sb.record)
        result = run(exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp, "--", "-x"], sb)
        self.assertEqual((result.status, result.out, result.err),
                         (1, "", "Error: '--' is not a valid argument.\n" + USAGE))
        self.assertFalse(sb.java_started())


# The usage of a launcher from 11 in the reviewed texts, and the lines of
# "--" that follow it when the profile passes arguments, by locale.
RANGE_USAGE = range_usage()
PASS_LINES = {
    "C": "    -- <installer arguments>\n"
         "        pass the arguments that follow to the installer as typed\n",
    "es_ES.UTF-8": "    -- <argumentos del instalador>\n"
                   "        pasar al instalador los argumentos que siguen, tal como se escriben\n",
    "ja_JP.UTF-8": "    -- <インストーラの引数>\n"
                   "        続く引数を入力したとおりにインストーラに渡します\n",
}
BOGUS = "Error: '-bogus' is not a valid argument.\n"


class TodaysHabits(Flags):
    """A launcher with a version range takes "--help" too and writes its
    help on standard output; its usage names "--" when it passes arguments.
    The default setup keeps its habits."""

    def test_help_on_standard_output_errors_on_standard_error(self):
        with_pass = RANGE_USAGE + PASS_LINES["C"]
        cases = [  # launcher, options, status, standard output, standard error
            (RANGE, ["--help"], 0, RANGE_USAGE, ""),
            (RANGE, ["-help"], 0, RANGE_USAGE, ""),
            (RANGE, ["-h", "-bogus"], 0, RANGE_USAGE, ""),
            (RANGE, ["-bogus"], 1, "", BOGUS + RANGE_USAGE),
            (RANGE, ["--", "x"], 1, "", "Error: '--' is not a valid argument.\n" + RANGE_USAGE),
            (RANGE_PASSING, ["--help", "--", "x"], 0, with_pass, ""),
            (RANGE_PASSING, ["-bogus", "--", "x"], 1, "", BOGUS + with_pass),
            (PASSING, ["-help", "--", "x"], 0, "", USAGE),
            (SETUP, ["-help"], 0, "", USAGE),
            (SETUP, ["--help"], 1, "", "Error: '--help' is not a valid argument.\n" + USAGE),
        ]
        for launcher, args, status, out, err in cases:
            with self.subTest(launcher=os.path.basename(launcher), args=args):
                sb = self.sandbox()
                exe = self.installer(sb, launcher)
                result = run(exe, args + ["-tmpdir", sb.tmp], sb)
                self.assertEqual((result.status, result.out, result.err), (status, out, err))
                self.assertEqual(sb.workdirs(), [])

    def test_the_lines_of_the_double_dash_in_each_language(self):
        usages = {"es_ES.UTF-8": range_usage("es"), "ja_JP.UTF-8": range_usage("ja")}
        for locale, usage in usages.items():
            with self.subTest(locale):
                sb, exe, env = installer_in(self, locale, RANGE_PASSING)
                result = run(exe, ["--help"], sb, env=env)
                self.assertEqual((result.status, result.raw_err), (0, b""))
                self.assertEqual(result.out.encode("latin-1"),
                                 (usage + PASS_LINES[locale]).encode("utf-8"))


# The payload's files and the modes they have on disk when the tool takes
# them in; the tool records only whether each is executable (0755 or 0644).
MODES = {
    "quorvel.class": 0o640,
    "package/PackageFormat.jar": 0o600,
    "package/bin/prog": 0o755,
    "package/share/data.txt": 0o644,
    "package/share/setuid": 0o4750,
}
LIBJAVA = "lib/%s/libjava.so" % JAVA_ARCH
# An archive made by zipfile with modes of every kind: name, "version made
# by" host (3 Unix, 0 MS-DOS), recorded mode, the mode on disk (octal text).
RECORDED = [
    ("quorvel.class", 3, 0o100644, "644"),
    ("package/PackageFormat.jar", 3, 0o100640, "640"),
    ("package/bin/prog", 3, 0o104755, "755"),
    ("package/share/open", 3, 0o100666, "644"),
    ("package/share/sticky", 3, 0o101777, "755"),
    ("package/share/writeonly", 3, 0o100222, "600"),
    ("package/share/none", 3, 0o100000, "600"),
    ("package/share/dos", 0, 0o100755, "700"),
    ("package/dir/", 3, 0o40777, "700"),
]
PROG = b"#!/bin/sh\necho ran\n"
# What the fake installer sees: every file and directory of its work
# directory with its kind and mode, and the program's output.
SEE_MODES = ("/usr/bin/find . -mindepth 1 -printf '%y %m %P\\n' | /usr/bin/sort > \"$R/modes\"\n"
             "./package/bin/prog > \"$R/prog\"")


def recorded_archive():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, host, mode, _ in RECORDED:
            info = zipfile.ZipInfo(name)
            info.create_system, info.external_attr = host, mode << 16
            z.writestr(info, PROG if name.endswith("prog") else PAYLOAD.get(name, b""))
    return buf.getvalue()


class FileModes(Flags):
    def by_the_tool(self, sb, *settings):
        """An installer made by the tool from a payload with the modes of
        MODES and a runtime under package/jre; no arguments needed."""
        payload = sb.path("payload")
        for name, mode in MODES.items():
            path = os.path.join(payload, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(PROG if name.endswith("prog") else PAYLOAD.get(name, b"x"))
            os.chmod(path, mode)
        jre = make_runtime(os.path.join(payload, "package", "jre"), sb.record, on_run=SEE_MODES)
        os.chmod(os.path.join(jre, LIBJAVA), 0o600)
        exe = sb.path("inst", "setup")
        tool("--launcher", SETUP, "--payload", payload, "--output", exe, *settings)
        return exe, []

    def by_zipfile(self, sb):
        """The launcher stamped with file modes and the archive of RECORDED;
        the runtime named with -javahome."""
        launcher = sb.path("launcher")
        tool("--launcher", SETUP, "--output", launcher, "--file-modes", "--grace-seconds", "0")
        exe = make_installer(sb.path("inst"), archive=recorded_archive(), launcher=launcher)
        jre = make_runtime(sb.path("jre"), sb.record, on_run=SEE_MODES)
        return exe, ["-javahome", jre]

    def test_files_keep_their_recorded_modes_masked_directories_stay_private(self):
        cases = [  # label, installer maker, the files' modes where not 700
            ("the tool with --file-modes",
             lambda sb: self.by_the_tool(sb, "--file-modes", "--grace-seconds", "0"),
             {"quorvel.class": "644", "package/PackageFormat.jar": "644",
              "package/bin/prog": "755", "package/share/data.txt": "644",
              "package/share/setuid": "755", "setup": "755",
              "package/jre/bin/java": "755", "package/jre/" + LIBJAVA: "644"}),
            ("the tool without", self.by_the_tool, {}),  # the default setup: all 0700, as ever
            ("zipfile's modes", self.by_zipfile, {n.rstrip("/"): m for n, _, _, m in RECORDED}),
        ]
        prepared = []
        for _, make, _ in cases:
            sb = self.sandbox()
            exe, args = make(sb)
            self.addCleanup(remove_lock_file, exe)
            prepared.append((sb, exe, args + ["-console", "-tmpdir", sb.tmp]))
        # A umask that would narrow what the launcher asks for.
        was = os.umask(0o077)
        try:
            results = parallel(lambda p: run(p[1], p[2], p[0], timeout=120), prepared)
        finally:
            os.umask(was)
        for (label, _, files), (sb, _, _), result in zip(cases, prepared, results):
            with self.subTest(label):
                self.assertEqual((result.status, result.err), (0, ""))
                # The program ran from the tree (and in the first two, the
                # payload's runtime).
                self.assertEqual(sb.recorded("prog"), ["ran"])
                kinds = [line.split(" ", 2) for line in sb.recorded("modes")]
                seen = {name: mode for _, mode, name in kinds}
                # Directories, made on the way or named, stay private.
                expected = {name: "700" if kind == "d" else files.get(name, "700")
                            for kind, _, name in kinds}
                self.assertEqual(seen, expected)
                self.assertLessEqual(set(files) | {"package/bin/prog"}, set(seen))


if __name__ == "__main__":
    unittest.main()

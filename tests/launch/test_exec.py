"""Starting java: a failed exec says why once the reviewed texts are on, and a
class path longer than one argument reaches Java 9 or later in an argument
file of the work directory."""

import os
import tempfile
import unittest
from dataclasses import dataclass

from launchlib import PAYLOAD, SandboxedTest, make_runtime, run, stamp_launcher

ABORTED = "Error: The Java(TM) Virtual Machine has aborted.\n"
NOT_STARTED = "Error: Java could not be started from '{}': {}.\n"
TOO_LONG = "the Java command line is longer than the system takes"

# Sixty entries under a work directory of some 3,000 bytes: a class-path
# argument of about 180,000 bytes, past the 131,072 that one argument takes.
ENTRIES = ["cp/d%d" % i for i in range(60)]
ENTRY_PAYLOAD = dict(PAYLOAD, **{entry + "/x": b"x" for entry in ENTRIES})
# Each component holds a quote and a backslash, which an argument file
# escapes.
DEEP = os.path.join(*['t"\\' + "t" * 197] * 15)

# After answering -version, java becomes a file that is no program
# (ENOEXEC at its exec).
BECOMES_JUNK = 'printf "junk\\n" > "$0.junk"; /bin/chmod 755 "$0.junk"; /bin/mv "$0.junk" "$0"'
# java keeps its argument file and that file's mode.
KEEPS_ARGUMENT_FILE = ('for a in "$@"; do case "$a" in @*) /bin/cp "${a#@}" "$R/argfile"; '
                       '/usr/bin/stat -c %a "${a#@}" > "$R/argmode";; esac; done')

LAUNCHERS = {}


def setUpModule():
    stamped = tempfile.mkdtemp(prefix="exec_launchers.")
    common = ["--grace-seconds", "0"] + ["--class-path=" + entry for entry in ENTRIES]
    for name, settings in (("classic", []), ("modern", ["--modern-texts", "on"]),
                           ("range", ["--java-min-version", "1.8"])):
        LAUNCHERS[name] = stamp_launcher(os.path.join(stamped, name), *common, *settings)
    unittest.addModuleCleanup(lambda: [os.remove(p) for p in LAUNCHERS.values()]
                              and os.rmdir(stamped))


def deep_tmpdir(sb):
    path = os.path.join(sb.tmp, DEEP)
    os.makedirs(path, mode=0o700)
    return path


@dataclass
class Row:
    name: str
    launcher: str
    version: str
    on_version: str
    deep: bool
    reason: str  # why the exec failed, shown with the reviewed texts; "" for none


ROWS = [
    Row("no program, classic texts", "classic", "1.5.0", BECOMES_JUNK, False, ""),
    Row("no program, reviewed texts", "modern", "1.5.0", BECOMES_JUNK, False, "Exec format error"),
    Row("command line too long, classic texts", "classic", "1.5.0", ":", True, ""),
    Row("command line too long, reviewed texts", "modern", "1.5.0", ":", True, TOO_LONG),
    # Java 8 reads no argument file: the class path stays an argument.
    Row("command line too long for Java 8", "range", "1.8.0_392", ":", True, TOO_LONG),
]


class ExecFailures(SandboxedTest):
    def test_rows(self):
        for row in ROWS:
            with self.subTest(row.name):
                sb = self.sandbox()
                exe = self.installer(sb, LAUNCHERS[row.launcher], entries=ENTRY_PAYLOAD)
                jre = make_runtime(sb.path("jre"), sb.record, version=row.version,
                                   on_version=row.on_version)
                tmp = deep_tmpdir(sb) if row.deep else sb.tmp
                result = run(exe, ["-console", "-javahome", jre, "-tmpdir", tmp], sb)
                expected = ABORTED
                if row.reason:
                    expected += NOT_STARTED.format(os.path.join(jre, "bin", "java"), row.reason)
                self.assertEqual(result.err, expected)
                self.assertEqual(result.status, 1)
                self.assertFalse(sb.java_started())
                self.assertEqual(os.listdir(tmp), [])


class ArgumentFile(SandboxedTest):
    def test_long_class_path_reaches_java_9_in_an_argument_file(self):
        sb = self.sandbox()
        exe = self.installer(sb, LAUNCHERS["range"], entries=ENTRY_PAYLOAD)
        jre = make_runtime(sb.path("jre"), sb.record, version="17.0.2",
                           on_run=KEEPS_ARGUMENT_FILE)
        tmp = deep_tmpdir(sb)
        result = run(exe, ["-console", "-javahome", jre, "-tmpdir", tmp], sb)
        self.assertEqual((result.status, result.err), (0, ""))
        args = sb.recorded("args")
        workdir = [a for a in args if a.startswith("-Djava.io.tmpdir=")][0].split("=", 1)[1]
        files = [a for a in args if a.startswith("@")]
        self.assertEqual(len(files), 1, args)
        self.assertEqual(os.path.dirname(files[0][1:]), workdir)
        self.assertFalse([a for a in args if a.startswith("-Djava.class.path=")])
        class_path = ":".join([workdir] + [workdir + "/" + entry for entry in ENTRIES])
        escaped = class_path.replace("\\", "\\\\").replace('"', '\\"')
        with open(os.path.join(sb.record, "argfile")) as f:
            self.assertEqual(f.read(), '"-Djava.class.path=%s"\n' % escaped)
        self.assertEqual(sb.recorded("argmode"), ["600"])
        # Gone with the work directory.
        self.assertEqual(os.listdir(tmp), [])


if __name__ == "__main__":
    unittest.main()

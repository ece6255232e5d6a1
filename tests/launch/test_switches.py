"""The switches of a launcher with a version range, stamped by the tool on
the default setup: "-silent" quiet on standard output, a grace period that
ends with Java, and no work directories left behind (after a failure, or by
a run killed with SIGKILL); turned off they give the default build's
behaviour, which the default setup keeps."""

import errno
import os
import shutil
import signal
import tempfile
import unittest

from launchlib import (FULL_RUN, PAYLOAD, SETUP, SandboxedTest, base_env, corrupt_entry, is_root,
                       launch, make_runtime, parallel, run, stamp_launcher, wait_for, zip_bytes)


GRACE = 10  # the default setup's grace period, which the stamped ones keep
MARKER = ".workdir.lock"

MODERN = OFF = ON = None  # the stamped launchers, made once for the module
STAMPED = None


def setUpModule():
    global MODERN, OFF, ON, STAMPED
    STAMPED = tempfile.mkdtemp(prefix="stamped-")
    # The classic search, so that no kit this machine has installed is found
    # where a run must find no Java.
    MODERN = stamp("setup-modern", "--java-min-version", "11", "--modern-discovery", "off")
    OFF = stamp("setup-off", "--java-min-version", "11", "--quiet-silent", "off",
                "--end-with-java", "off", "--remove-leftovers", "off", "--modern-discovery", "off",
                "--usable-tmpdir", "off", "--modern-texts", "off")
    # Without a range, each switch turned on by hand.
    ON = stamp("setup-on", "--quiet-silent", "on", "--end-with-java", "on",
               "--remove-leftovers", "on")


def tearDownModule():
    shutil.rmtree(STAMPED)


def stamp(name, *settings):
    return stamp_launcher(os.path.join(STAMPED, name), *settings)


# Each launcher: the version its runtimes answer, and whether its switches
# are on.
LAUNCHERS = {"modern": ("11", True), "off": ("11", False), "on": ("1.5.0", True),
             "default": ("1.5.0", False)}


def launcher_file(label):
    return {"modern": MODERN, "off": OFF, "on": ON, "default": SETUP}[label]


class Switches(SandboxedTest):
    def installer(self, sb, label, where="inst", **kw):
        return super().installer(sb, launcher_file(label), where=where, **kw)

    def runtime(self, sb, label, where="jre", **kw):
        return make_runtime(sb.path(where), sb.record, version=LAUNCHERS[label][0], **kw)


class QuietAndQuick(Switches):
    def test_a_silent_run_whose_java_ends_at_once(self):
        prepared = []
        for label in LAUNCHERS:
            sb = self.sandbox()
            jre = self.runtime(sb, label, status=7)
            prepared.append((label, sb, self.installer(sb, label), jre))
        results = parallel(lambda p: run(p[2], ["-silent", "answers", "-javahome", p[3], "-tmpdir",
                                                p[1].tmp], p[1]), prepared)
        for (label, sb, _, _), result in zip(prepared, results):
            with self.subTest(label):
                on = LAUNCHERS[label][1]
                self.assertEqual((result.status, result.err), (7, ""))
                self.assertEqual(result.out, "" if on else FULL_RUN)
                self.assertEqual(sb.workdirs(), [])
                # A bound far from both figures: a behaviour, not a speed.
                if on:
                    self.assertLess(result.seconds, GRACE / 2)
                else:
                    self.assertGreaterEqual(result.seconds, GRACE)

    def test_java_still_running_is_waited_for(self):
        # Ending with Java is no shorter wait for a Java that runs on.
        sb = self.sandbox()
        gate = sb.path("gate")
        jre = self.runtime(sb, "modern", status=4,
                           on_run=f"while [ ! -e '{gate}' ]; do /bin/sleep 0.05; done")
        proc = launch(self.installer(sb, "modern"), ["-silent", "answers", "-javahome", jre,
                                                      "-tmpdir", sb.tmp], sb)
        self.assertTrue(wait_for(sb.java_started))
        self.assertIsNone(proc.proc.poll())
        open(gate, "w").close()
        result = proc.finish(timeout=60)
        self.assertEqual((result.status, result.out, result.err), (4, "", ""))


def no_runtime(test, sb, label):
    return test.installer(sb, label), ["-silent", "answers", "-tmpdir", sb.tmp], {}, \
        "Error: Could not find"


def corrupted_payload(test, sb, label):
    archive = corrupt_entry(zip_bytes(PAYLOAD), "package/lib/notes.txt")
    exe = test.installer(sb, label, archive=archive)
    jre = test.runtime(sb, label)
    return exe, ["-silent", "answers", "-javahome", jre, "-tmpdir", sb.tmp], {}, \
        "Error: The '%s' file appears to be corrupted." % exe


def statvfs_fails(test, sb, label):
    jre = test.runtime(sb, label)
    env = base_env(sb, LD_PRELOAD=os.environ["FAIL_STATVFS"], FAIL_STATVFS_ERRNO=str(errno.EIO))
    return test.installer(sb, label), ["-silent", "answers", "-javahome", jre, "-tmpdir", sb.tmp], \
        {"env": env}, "Error: The '%s' temporary directory is not" % sb.tmp


class Failures(Switches):
    def test_a_failed_run_leaves_no_work_directory(self):
        prepared = []
        for failure in (no_runtime, corrupted_payload, statvfs_fails):
            for label in LAUNCHERS:
                sb = self.sandbox()
                exe, args, kw, error = failure(self, sb, label)
                prepared.append((failure.__name__, label, sb, exe, args, kw, error))
        results = parallel(lambda p: run(p[3], p[4], p[2], **p[5]), prepared)
        for (failure, label, sb, _, _, _, error), result in zip(prepared, results):
            with self.subTest(failure=failure, launcher=label):
                on = LAUNCHERS[label][1]
                self.assertEqual(result.status, 1)
                self.assertTrue(result.err.startswith(error), result.err)
                self.assertFalse(sb.java_started())
                self.assertEqual(len(sb.workdirs()), 0 if on else 1)
                if on:
                    self.assertEqual(result.out, "")


class Leftovers(Switches):
    def blocked_run(self, sb, label, where="inst"):
        """A run of an installer in where whose Java waits for the file
        gate: the run, its gate, and its work directory."""
        gate = sb.path("gate-" + where)
        record = sb.path("record-" + where)
        os.mkdir(record)
        jre = make_runtime(sb.path("jre-" + where), record, version=LAUNCHERS[label][0],
                           on_run=f"while [ ! -e '{gate}' ]; do /bin/sleep 0.05; done")
        before = set(sb.workdirs())
        proc = launch(self.installer(sb, label, where), ["-console", "-javahome", jre,
                                                          "-tmpdir", sb.tmp], sb)
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(record, "args"))))
        (workdir,) = set(sb.workdirs()) - before
        with open(os.path.join(record, "pid")) as f:
            java = int(f.read())
        return proc, gate, workdir, java

    def quick_run(self, sb, label, where="next"):
        exe = self.installer(sb, label, where)
        jre = make_runtime(sb.path("jre-" + where), sb.path("record"), version=LAUNCHERS[label][0])
        result = run(exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], sb, timeout=120)
        self.assertEqual((result.status, result.err), (0, ""))

    def test_a_killed_runs_tree_is_removed_by_the_next_run(self):
        for label in ("modern", "off", "default"):
            with self.subTest(label):
                sb = self.sandbox()
                proc, gate, workdir, _ = self.blocked_run(sb, label)
                os.killpg(proc.proc.pid, signal.SIGKILL)  # the launcher and its Java
                proc.proc.wait()
                self.assertEqual(sb.workdirs(), [workdir])
                self.quick_run(sb, label, where="inst")  # the same installer again
                self.assertEqual(sb.workdirs(), [] if LAUNCHERS[label][1] else [workdir])

    def test_a_live_runs_tree_is_kept(self):
        sb = self.sandbox()
        proc, gate, workdir, java = self.blocked_run(sb, "modern")
        kept = os.path.join(sb.tmp, workdir, "quorvel.class")
        # Another installer of the same kind starts and ends meanwhile.
        self.quick_run(sb, "modern")
        self.assertTrue(os.path.exists(kept))
        # Its launcher killed, the Java installer still runs from the tree.
        os.kill(proc.proc.pid, signal.SIGKILL)
        proc.proc.wait()
        self.quick_run(sb, "modern")
        self.assertTrue(os.path.exists(kept))
        open(gate, "w").close()
        self.assertTrue(wait_for(lambda: not os.path.exists("/proc/%d" % java)))
        self.quick_run(sb, "modern")
        self.assertEqual(sb.workdirs(), [])

    def test_a_marker_no_launcher_stamped_is_not_taken(self):
        # Regression: a classic run's tree, whose payload carried a file of
        # the marker's name, was swept as an unlocked leftover.
        sb = self.sandbox()
        forged = os.path.join(sb.tmp, "setupForged")
        os.mkdir(forged, 0o700)
        for name, text in ((MARKER, "setup work directory\n"), ("notes", "")):
            with open(os.path.join(forged, name), "w") as f:
                f.write(text)
        self.quick_run(sb, "modern")
        self.assertEqual(sb.workdirs(), ["setupForged"])
        self.assertTrue(os.path.exists(os.path.join(forged, "notes")))

    @unittest.skipUnless(is_root(), "chown needs root")
    def test_what_another_user_or_no_run_made_is_kept(self):
        sb = self.sandbox()
        others = os.path.join(sb.tmp, "setupOther1")
        unmarked = os.path.join(sb.tmp, "setupNoMark")
        for d in (others, unmarked):
            os.mkdir(d, 0o700)
            with open(os.path.join(d, "notes"), "w"):
                pass
        with open(os.path.join(others, MARKER), "w"):
            pass
        for path in (others, os.path.join(others, MARKER), os.path.join(others, "notes")):
            os.chown(path, 65534, 65534)
        self.quick_run(sb, "modern")
        self.assertEqual(sb.workdirs(), ["setupNoMark", "setupOther1"])
        self.assertTrue(os.path.exists(os.path.join(others, "notes")))
        self.assertTrue(os.path.exists(os.path.join(unmarked, "notes")))


if __name__ == "__main__":
    unittest.main()

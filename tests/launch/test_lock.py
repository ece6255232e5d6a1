"""The single-instance lock as launches see it: one launch per installer file
and user at a time, in /var/tmp/ whatever -tmpdir says."""

import os
import unittest

from launchlib import (FULL_RUN, USAGE, Sandbox, base_env, launch, lock_file, make_installer,
                       make_runtime, parallel, remove_lock_file, run, wait_for)

REFUSED = "Another installation process is already running. Exiting.\n"
# No grace period: the lock changes hands as often as runs can end.
RANGE = os.environ["SETUP_RANGE_BINARY"]


class Lock(unittest.TestCase):
    def setUp(self):
        self.sb = Sandbox()
        self.addCleanup(self.sb.close)
        self.exe = make_installer(self.sb.path("inst"))
        self.addCleanup(remove_lock_file, self.exe)

    def help(self, exe):
        return run(exe, ["-help"], self.sb)

    def test_help_takes_and_releases_the_lock(self):
        result = self.help(self.exe)
        self.assertEqual((result.status, result.err, result.out), (0, USAGE, ""))
        self.assertFalse(os.path.lexists(lock_file(self.exe)))
        self.assertEqual(self.sb.leftovers(), [])

    def test_one_launch_per_file_while_the_first_goes_on(self):
        jre = make_runtime(self.sb.path("jre"), self.sb.record, status=4)
        first = launch(self.exe, ["-console", "-javahome", jre, "-tmpdir", self.sb.tmp], self.sb)
        try:
            self.assertTrue(wait_for(self.sb.java_started))

            second = self.help(self.exe)
            with self.subTest("same file"):
                self.assertEqual((second.status, second.err, second.out), (1, REFUSED, ""))
                self.assertTrue(os.path.isfile(lock_file(self.exe)), "the first one's lock file")

            link = os.path.join(self.sb.path("inst"), "hardlink")
            os.link(self.exe, link)
            with self.subTest("hard link"):
                result = self.help(link)
                self.assertEqual((result.status, result.err), (1, REFUSED))

            copy = make_installer(self.sb.path("copy"))
            self.addCleanup(remove_lock_file, copy)
            with self.subTest("copy"):
                result = self.help(copy)
                self.assertEqual((result.status, result.err), (0, USAGE))
        finally:
            outcome = first.finish()
        with self.subTest("first launch undisturbed"):
            self.assertEqual((outcome.status, outcome.err, outcome.out), (4, "", FULL_RUN))
            self.assertFalse(os.path.lexists(lock_file(self.exe)))

    def test_lock_file_left_by_an_ended_launch_does_not_block(self):
        with open(lock_file(self.exe), "w"):
            pass
        result = self.help(self.exe)
        self.assertEqual((result.status, result.err), (0, USAGE))

    def test_symbolic_link_at_the_lock_name_is_not_followed(self):
        kept = self.sb.path("kept")
        with open(kept, "w") as f:
            f.write("keep")
        os.chmod(kept, 0o644)
        for target in (kept, self.sb.path("never-made")):
            with self.subTest(target=os.path.basename(target)):
                os.symlink(target, lock_file(self.exe))
                result = self.help(self.exe)
                self.assertEqual((result.status, result.err), (0, USAGE))
                remove_lock_file(self.exe)
        with open(kept) as f:
            self.assertEqual(f.read(), "keep")
        self.assertEqual(os.stat(kept).st_mode & 0o777, 0o644)
        self.assertFalse(os.path.lexists(self.sb.path("never-made")))


class Exclusion(unittest.TestCase):
    """Launches that meet at one lock never run together, however their steps
    interleave and whatever their locales."""

    def setUp(self):
        self.sb = Sandbox()
        self.addCleanup(self.sb.close)
        self.exe = make_installer(self.sb.path("inst"), launcher=RANGE)
        self.addCleanup(remove_lock_file, self.exe)

    def test_many_starts_at_once_never_overlap(self):
        # Each run holds a marker directory; a run that cannot make it has
        # met another one.
        inside, met = self.sb.path("inside"), self.sb.path("met")
        on_run = (f"if /bin/mkdir '{inside}' 2>/dev/null; then /bin/sleep 0.02; /bin/rmdir '{inside}'; "
                  f"else echo $$ >> '{met}'; fi")
        jre = make_runtime(self.sb.path("jre"), self.sb.record, version="11.0.2", libdir="lib",
                           on_run=on_run)
        args = ["-console", "-javahome", jre, "-tmpdir", self.sb.tmp]
        # Random pauses around the file and lock calls widen every gap
        # between two steps of a launch.
        env = base_env(self.sb, LD_PRELOAD=os.environ["LOCK_JITTER"])

        def starts(_):
            return [run(self.exe, args, self.sb, env=env) for _ in range(25)]

        results = [r for batch in parallel(starts, range(12), workers=12) for r in batch]
        ran = [r for r in results if r.status == 0]
        self.assertEqual(sorted({(r.status, r.err) for r in results if r not in ran}), [(1, REFUSED)])
        self.assertGreater(len(ran), 1)
        self.assertFalse(os.path.exists(met), "two runs at once")
        self.assertFalse(os.path.lexists(lock_file(self.exe)))

    def test_locales_with_other_titles_exclude_each_other(self):
        locales = ("C", "es_ES.ISO-8859-1")
        # The range launcher words its refusal in the reviewed texts.
        refusals = {"C": REFUSED, "es_ES.ISO-8859-1": "Ya hay otra instalación en curso. Se cierra esta.\n"}
        for first, second in (locales, locales[::-1]):
            with self.subTest(first=first, second=second):
                gate = self.sb.path("gate")
                jre = make_runtime(self.sb.path("jre"), self.sb.record, version="11.0.2", libdir="lib",
                                   on_run=f"while [ ! -e '{gate}' ]; do /bin/sleep 0.02; done")
                env = {"PATH": self.sb.nopath, "LC_ALL": first}
                holder = launch(self.exe, ["-console", "-javahome", jre, "-tmpdir", self.sb.tmp],
                                self.sb, env=env)
                try:
                    self.assertTrue(wait_for(self.sb.java_started))
                    env = {"PATH": self.sb.nopath, "LC_ALL": second}
                    refused = run(self.exe, ["-help"], self.sb, env=env)
                    self.assertEqual((refused.status, refused.err), (1, refusals[second]))
                finally:
                    open(gate, "w").close()
                    ended = holder.finish()
                self.assertEqual(ended.status, 0)
                self.assertFalse(os.path.lexists(lock_file(self.exe)))
                os.unlink(gate)
                os.unlink(self.sb.path("record", "args"))


if __name__ == "__main__":
    unittest.main()

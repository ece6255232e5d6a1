"""The single-instance lock as launches see it: one launch per installer file
and user at a time, in /var/tmp/ whatever -tmpdir says."""

import os
import unittest

from launchlib import (FULL_RUN, USAGE, Sandbox, launch, lock_file, make_installer, make_runtime,
                       remove_lock_file, run, wait_for)

REFUSED = "Another installation process is already running. Exiting.\n"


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


if __name__ == "__main__":
    unittest.main()

"""Application mode through the real binary: the tree in the user's cache,
made once by concurrent first runs, reclaimed after a killed one, and the
trees of other digests kept while a run holds them."""

import os
import signal
import subprocess
import sys
import unittest

from launchlib import TOOL, SandboxedTest, base_env, launch, make_runtime, parallel, run, wait_for

SETUP = os.environ["SETUP_BINARY"]
DIGEST_LENGTH = 64


class AppTest(SandboxedTest):
    def app(self, sb, name="hello", note="one", on_run=":"):
        """An application installer made by the tool: a class file and a
        payload runtime whose java records its run in sb.record."""
        payload = sb.path("payload-" + note)
        os.makedirs(payload)
        with open(os.path.join(payload, "Main.class"), "wb") as f:
            f.write(b"\xca\xfe\xba\xbe" + note.encode())
        make_runtime(os.path.join(payload, "package", "jre"), sb.record, status=3,
                     libdir="lib", on_run=on_run)
        exe = sb.path("app-" + note, name)
        subprocess.run([sys.executable, TOOL, "--launcher", SETUP, "--payload", payload,
                        "--output", exe, "--java-min-version", "11", "--application",
                        "--main-class", "Main", "--class-path="],
                       check=True, stdout=subprocess.DEVNULL)
        return exe

    def env(self, sb):
        return base_env(sb, XDG_CACHE_HOME=sb.path("cache"))

    def apps(self, sb, name="hello"):
        return sb.path("cache", "setup-apps", name)

    def trees(self, sb):
        return sorted(os.listdir(self.apps(sb)))

    def home_of(self, sb):
        return next(a.split("=", 1)[1] for a in sb.recorded("args")
                    if a.startswith("-Dsetup.home="))

    def test_a_run_steps_aside_and_a_second_one_uses_the_tree(self):
        sb = self.sandbox()
        exe = self.app(sb)
        os.mkdir(sb.path("here"))
        first = run(exe, ["-console", "", "--"], sb, env=self.env(sb), cwd=sb.path("here"))
        self.assertEqual((first.status, first.out, first.err), (3, "", ""))
        args = sb.recorded("args")
        self.assertEqual(args[-4:], ["Main", "-console", "", "--"])
        self.assertIn("-Dsetup.installer=" + exe, args)
        self.assertEqual(sb.recorded("cwd"), [sb.path("here")])
        home = self.home_of(sb)
        self.assertEqual(os.path.dirname(home), self.apps(sb))
        self.assertEqual(len(os.path.basename(home)), DIGEST_LENGTH)
        for d in (sb.path("cache", "setup-apps"), self.apps(sb), home):
            self.assertEqual(os.stat(d).st_mode & 0o777, 0o700, d)
        before = os.stat(home)
        second = run(exe, ["again"], sb, env=self.env(sb))
        self.assertEqual(second.status, 3)
        after = os.stat(home)
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))
        self.assertEqual(self.trees(sb), sorted([".lock", os.path.basename(home)]))

    def test_eight_first_runs_extract_once(self):
        sb = self.sandbox()
        exe = self.app(sb, on_run='for a in "$@"; do printf "%s\\n" "$a"; done > "$R/run.$$"')
        results = parallel(lambda i: run(exe, [str(i)], sb, env=self.env(sb)), range(8))
        self.assertEqual([r.status for r in results], [3] * 8)
        homes = set()
        for name in os.listdir(sb.record):
            if name.startswith("run."):
                with open(os.path.join(sb.record, name)) as f:
                    homes |= {a for a in f.read().splitlines() if a.startswith("-Dsetup.home=")}
        # Every run started from the one tree: none had to fall back.
        self.assertEqual(len(homes), 1, homes)
        self.assertEqual(len(self.trees(sb)), 2, self.trees(sb))

    def test_a_run_killed_while_extracting_leaves_a_sibling_the_next_reclaims(self):
        sb = self.sandbox()
        exe = self.app(sb)
        killed = run(exe, [], sb, env=self.env(sb) | {
            "LD_PRELOAD": os.environ["SIGNAL_AFTER_MKDTEMP"],
            "MKDTEMP_SIGNAL": str(int(signal.SIGKILL))})
        self.assertEqual(killed.status, -signal.SIGKILL)
        left = [n for n in self.trees(sb) if n != ".lock"]
        self.assertEqual(len(left), 1)
        self.assertTrue(left[0].startswith(".tmp-"), left)
        self.assertEqual(run(exe, [], sb, env=self.env(sb)).status, 3)
        self.assertEqual(self.trees(sb), sorted([".lock", os.path.basename(self.home_of(sb))]))

    def test_an_old_digest_stays_while_a_run_holds_it(self):
        sb = self.sandbox()
        gate = sb.path("gate")
        old = self.app(sb, note="old", on_run=f'while [ ! -e {gate} ]; do /bin/sleep 0.01; done')
        new = self.app(sb, note="new")
        holding = launch(old, [], sb, env=self.env(sb))
        self.assertTrue(wait_for(lambda: sb.java_started()))
        old_tree = os.path.basename(self.home_of(sb))
        self.assertEqual(run(new, [], sb, env=self.env(sb)).status, 3)
        new_tree = os.path.basename(self.home_of(sb))
        self.assertNotEqual(new_tree, old_tree)
        self.assertEqual(self.trees(sb), sorted([".lock", old_tree, new_tree]))
        open(gate, "w").close()
        self.assertEqual(holding.finish().status, 3)
        self.assertEqual(run(new, [], sb, env=self.env(sb)).status, 3)
        self.assertEqual(self.trees(sb), sorted([".lock", new_tree]))

    def test_a_tree_without_its_runtime_is_made_again(self):
        sb = self.sandbox()
        exe = self.app(sb)
        self.assertEqual(run(exe, [], sb, env=self.env(sb)).status, 3)
        home = self.home_of(sb)
        os.unlink(os.path.join(home, "package", "jre", "bin", "java"))
        self.assertEqual(run(exe, [], sb, env=self.env(sb)).status, 3)
        self.assertTrue(os.path.exists(os.path.join(home, "package", "jre", "bin", "java")))

    def test_a_cache_others_may_write_gives_way_to_a_work_directory(self):
        sb = self.sandbox()
        exe = self.app(sb)
        os.mkdir(sb.path("cache"))
        os.chmod(sb.path("cache"), 0o777)
        result = run(exe, ["x"], sb, env=self.env(sb) | {"TMPDIR": sb.tmp})
        self.assertEqual((result.status, result.out, result.err), (3, "", ""))
        self.assertEqual(os.path.dirname(self.home_of(sb)), sb.tmp)
        self.assertEqual(os.listdir(sb.tmp), [])
        self.assertFalse(os.path.exists(sb.path("cache", "setup-apps")))


    def test_a_signal_on_the_fallback_path_reaches_java_whose_status_is_the_runs(self):
        trapping = ('trap \'echo TERM > "$R/got"; kill $!; exit 7\' TERM\n'
                    'trap \'echo INT > "$R/got"; kill $!; exit 5\' INT\n'
                    ': > "$R/trapping"; /bin/sleep 90 & wait $!')
        plain = ': > "$R/trapping"; exec /bin/sleep 90'
        cases = [  # signal, java's run, the run's status, what java took
            (signal.SIGTERM, trapping, 7, "TERM"),
            (signal.SIGINT, trapping, 5, "INT"),
            # As a shell tells a child a signal ended.
            (signal.SIGTERM, plain, 128 + signal.SIGTERM, None),
        ]
        for sig, on_run, status, took in cases:
            with self.subTest(signal=sig.name, status=status):
                sb = self.sandbox()
                exe = self.app(sb, on_run=on_run)
                os.mkdir(sb.path("cache"))
                os.chmod(sb.path("cache"), 0o777)
                running = launch(exe, [], sb, env=self.env(sb) | {"TMPDIR": sb.tmp})
                self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(sb.record, "trapping"))))
                self.assertEqual(os.path.dirname(self.home_of(sb)), sb.tmp)
                running.proc.send_signal(sig)
                result = running.finish()
                self.assertEqual((result.status, result.err), (status, ""))
                if took:
                    self.assertEqual(sb.recorded("got"), [took])
                self.assertEqual(os.listdir(sb.tmp), [])

if __name__ == "__main__":
    unittest.main()

"""Signals during a launch: ignored ones, the cleanup-and-exit handler (which
lets a running java end first), the cleanup-and-abort handler, the lock file
after both, and a stress run of random SIGTERMs."""

import itertools
import os
import random
import signal
import time
import unittest

from launchlib import (FULL_RUN, JAVA_ARCH, PAYLOAD, STATUS, Sandbox, base_env, launch, lock_file,
                       make_installer, make_runtime, parallel, remove_lock_file, stdout_of, wait_for)

# Large enough that its extraction is seen from outside.
BIG_PAYLOAD = dict(PAYLOAD, **{f"package/data/part{i}.bin": os.urandom(1 << 20) for i in range(48)})

CLEANUP_LINE = STATUS["performing_cleanup"]

ONE_CORE = ["/usr/bin/taskset", "-c", str(min(os.sched_getaffinity(0)))]

# A java that takes SIGINT and SIGTERM: a second later it records the signal
# and whether its working directory (the work directory) is still there,
# writes a file into it, and ends.
TRAPPING = """on() { /bin/sleep 1; [ -d "$PWD" ] && echo "$1 present" > "$R/trapped"; echo late > "$PWD/late"; exit 0; }
trap 'on INT' INT
trap 'on TERM' TERM
: > "$R/trapping"
/bin/sleep 90 & wait $!"""
# A java that ignores both.
IGNORING = """trap '' INT TERM
: > "$R/trapping"
/bin/sleep 90 & wait $!"""


def trapping(sb):
    """Whether java has set its traps."""
    return os.path.exists(os.path.join(sb.record, "trapping"))


def threads_of(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except FileNotFoundError:
        return 0


class Launch:
    """One installer copy of its own (the lock is per file) in a sandbox.
    With payload_runtime the runtime is the payload's, chosen after an
    installed one on PATH has been version-tested, which takes a moment:
    meanwhile the rest of the payload is extracted."""

    def __init__(self, test, entries=PAYLOAD, on_run="/bin/sleep 30", status=0, payload_runtime=False):
        self.sb = Sandbox()
        self.jre = make_runtime(self.sb.path("jre"), self.sb.record, status=status, on_run=on_run)
        self.installed = None
        if payload_runtime:
            with open(os.path.join(self.jre, "bin", "java"), "rb") as f:
                entries = dict(entries, **{f"package/jre/lib/{JAVA_ARCH}/libjava.so": b"",
                                           "package/jre/bin/java": f.read()})
            self.installed = make_runtime(self.sb.path("installed"), self.sb.record, on_version="/bin/sleep 0.02")
        self.exe = make_installer(self.sb.path("inst"), entries=entries)
        test.addCleanup(self.sb.close)
        test.addCleanup(remove_lock_file, self.exe)

    def start(self, wrapper=None):
        if self.installed:
            env = base_env(self.sb, PATH=os.path.join(self.installed, "bin") + ":" + self.sb.nopath)
            return launch(self.exe, ["-console", "-tmpdir", self.sb.tmp], self.sb, wrapper=wrapper, env=env)
        return launch(self.exe, ["-console", "-javahome", self.jre, "-tmpdir", self.sb.tmp], self.sb,
                      wrapper=wrapper)

    def extracting(self):
        """The work directory is filling and java has not started."""
        dirs = self.sb.workdirs()
        return bool(dirs) and bool(os.listdir(os.path.join(self.sb.tmp, dirs[0]))) \
            and not self.sb.java_started()


class Signals(unittest.TestCase):
    def test_exit_signals_during_extraction(self):
        # On one core the launcher extracts on its own thread; on more, its
        # workers write while the signal comes.
        for sig, cores in itertools.product((signal.SIGINT, signal.SIGTERM), ("one", "all")):
            with self.subTest(signal=sig.name, cores=cores):
                one = Launch(self, entries=BIG_PAYLOAD)
                running = one.start(wrapper=ONE_CORE if cores == "one" else None)
                self.assertTrue(wait_for(one.extracting, step=0.0005), "extraction not seen")
                running.proc.send_signal(sig)
                result = running.finish()
                self.assertEqual(result.status, 255)
                self.assertEqual(one.sb.leftovers(), [])
                self.assertFalse(os.path.lexists(lock_file(one.exe)))
                self.assertFalse(one.sb.java_started())
                # Every line written before the signal is there, none lost.
                self.assertEqual(result.out, stdout_of("checking_disk_space", "checking_java",
                                                       "unzipping_files", "performing_cleanup"))
                self.assertEqual(result.err, "")

    def test_exit_signals_let_the_java_run_end_first(self):
        # Java gets the signal (SIGINT, else SIGTERM) and keeps its files
        # until it has ended; then they go, and so does the lock file.
        cases = [(signal.SIGTERM, "TERM", "alone"), (signal.SIGINT, "INT", "alone"),
                 (signal.SIGALRM, "TERM", "alone"),
                 # As timeout(1) does: the launcher, then its whole group,
                 # the launcher again among it: one request, not two.
                 (signal.SIGTERM, "TERM", "then the group")]
        launches = [Launch(self, on_run=TRAPPING) for _ in cases]

        def one(item):
            (sig, _, how), l = item
            running = l.start()
            started = wait_for(lambda: trapping(l.sb))
            running.proc.send_signal(sig)
            if how == "then the group":
                os.killpg(running.proc.pid, sig)
            return started, running.finish(timeout=30)

        for (sig, name, how), l, (started, result) in zip(cases, launches,
                                                           parallel(one, list(zip(cases, launches)))):
            with self.subTest(signal=sig.name, how=how):
                self.assertTrue(started)
                self.assertEqual(result.status, 255)
                self.assertEqual(l.sb.recorded("trapped"), [f"{name} present"])
                self.assertEqual(l.sb.leftovers(), [])
                self.assertFalse(os.path.lexists(lock_file(l.exe)))
                self.assertEqual(result.out, FULL_RUN)

    def test_java_that_goes_on_is_killed(self):
        # After the 30 s bound; or at once on a second signal a moment later.
        cases = ("bound", "second signal")
        launches = [Launch(self, on_run=IGNORING) for _ in cases]

        def one(item):
            how, l = item
            running = l.start()
            started = wait_for(lambda: trapping(l.sb))
            running.proc.send_signal(signal.SIGTERM)
            time.sleep(2)
            waiting = running.proc.poll() is None and l.sb.workdirs() != []
            if how == "second signal":
                running.proc.send_signal(signal.SIGINT)
            return started, waiting, running.finish(timeout=45 if how == "bound" else 15)

        for how, l, (started, waiting, result) in zip(cases, launches,
                                                      parallel(one, list(zip(cases, launches)))):
            with self.subTest(how=how):
                self.assertTrue(started)
                self.assertTrue(waiting, "the launcher did not wait for java")
                self.assertEqual(result.status, 255)
                java = int(l.sb.recorded("pid")[0])
                self.assertFalse(os.path.exists(f"/proc/{java}"), "java outlived the launcher")
                self.assertEqual(l.sb.leftovers(), [])
                self.assertFalse(os.path.lexists(lock_file(l.exe)))

    def test_abort_signals_during_the_java_run(self):
        cases = [signal.SIGSEGV, signal.SIGQUIT]
        launches = [Launch(self) for _ in cases]

        def one(item):
            sig, l = item
            running = l.start()
            started = wait_for(l.sb.java_started)
            running.proc.send_signal(sig)
            return started, running.finish(timeout=30)

        for sig, l, (started, result) in zip(cases, launches, parallel(one, list(zip(cases, launches)))):
            with self.subTest(signal=sig.name):
                self.assertTrue(started)
                self.assertEqual(result.status, -signal.SIGABRT)
                # The launcher does not wait for the java child.
                self.assertLess(result.seconds, 9)
                self.assertEqual(l.sb.leftovers(), [])
                self.assertFalse(os.path.lexists(lock_file(l.exe)))
                self.assertEqual(result.out, FULL_RUN)

    def test_lock_file_of_another_run_stays(self):
        # The name no longer names the file this run holds: another run's
        # new lock file there is not removed.
        l = Launch(self)
        running = l.start()
        self.assertTrue(wait_for(l.sb.java_started))
        held = lock_file(l.exe)
        os.rename(held, held + ".moved")
        self.addCleanup(os.unlink, held + ".moved")
        with open(held, "w"):
            pass
        running.proc.send_signal(signal.SIGTERM)
        result = running.finish(timeout=30)
        self.assertEqual(result.status, 255)
        self.assertTrue(os.path.exists(held))
        self.assertTrue(os.path.exists(held + ".moved"))

    def test_signal_while_the_work_directory_is_made(self):
        # In window mode the event thread is there to take the signal too.
        for mode in ("console", "window"):
            with self.subTest(mode=mode):
                l = Launch(self)
                env = base_env(l.sb, LD_PRELOAD=os.environ["SIGNAL_AFTER_MKDTEMP"])
                args = ["-javahome", l.jre, "-tmpdir", l.sb.tmp]
                # In window mode the status window shows the progress line.
                expected = CLEANUP_LINE
                if mode == "console":
                    expected = stdout_of("checking_disk_space", "performing_cleanup")
                    args.insert(0, "-console")
                else:
                    env["DISPLAY"] = l.sb.display()
                    expected = f"Connecting to X11 server '{env['DISPLAY']}'.\n" + expected
                result = launch(l.exe, args, l.sb, env=env).finish()
                self.assertEqual(result.status, 255)
                self.assertEqual(l.sb.leftovers(), [])
                self.assertFalse(l.sb.java_started())
                self.assertEqual(result.out, expected)

    def test_signal_during_the_version_test_ends_the_runtime(self):
        # The version test runs the runtime in a process group of its own,
        # where the terminal's signals do not reach it.
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                l = Launch(self)
                pid_file = os.path.join(l.sb.record, "version_pid")
                make_runtime(l.jre, l.sb.record, on_version=(
                    f"  echo 'java version \"1.5.0\"' >&2; echo $$ > {pid_file}; exec /bin/sleep 60"))
                running = l.start()
                self.assertTrue(wait_for(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file)))
                with open(pid_file) as f:
                    pid = int(f.read())
                running.proc.send_signal(sig)
                result = running.finish(timeout=30)
                self.assertEqual(result.status, 255)
                self.assertTrue(wait_for(lambda: not os.path.exists(f"/proc/{pid}")),
                                "the runtime's version test outlived the launcher")
                self.assertEqual(l.sb.leftovers(), [])
                self.assertFalse(l.sb.java_started())

    def test_hangup_is_ignored(self):
        l = Launch(self, on_run="/bin/sleep 1", status=7)
        running = l.start()
        self.assertTrue(wait_for(l.sb.java_started))
        running.proc.send_signal(signal.SIGHUP)
        result = running.finish()
        self.assertEqual(result.status, 7)
        self.assertEqual(result.out, FULL_RUN)
        self.assertEqual(l.sb.leftovers(), [])


class Stress(unittest.TestCase):
    RUNS = 200
    WORKERS = 16

    def test_random_sigterm(self):
        rng = random.Random(os.environ.get("STRESS_SEED", "launch"))
        entries = dict(PAYLOAD, **{f"package/data/part{i}.bin": os.urandom(1 << 20)
                                   for i in range(8)})
        workers = [Launch(self, entries=entries) for _ in range(self.WORKERS)]
        # From the start to well past the start of java, so that the signal
        # meets every phase: start-up, extraction and the grace period.
        reach = self.time_to_java(workers[0])
        delays = [rng.uniform(0, 2 * reach) for _ in range(self.RUNS)]

        def one(index):
            l = workers[index % self.WORKERS]
            running = l.start()
            time.sleep(delays[index])
            phase = "java" if l.sb.java_started() else "workdir" if l.sb.workdirs() else "early"
            running.proc.send_signal(signal.SIGTERM)
            result = running.finish(timeout=30)
            left = l.sb.leftovers()
            for name in ("args", "cwd"):
                path = os.path.join(l.sb.record, name)
                if os.path.exists(path):
                    os.unlink(path)
            return phase, result.status, left

        # The runs of one installer copy go one after the other.
        outcomes = parallel(self.serial_of(one), range(self.WORKERS), workers=self.WORKERS)
        flat = [o for group in outcomes for o in group]
        self.assertEqual(len(flat), self.RUNS)
        counts = {}
        for phase, status, left in flat:
            counts[(phase, status)] = counts.get((phase, status), 0) + 1
            self.assertEqual(left, [], f"left behind after a SIGTERM in phase {phase}")
            # Before the handlers are installed the default action ends it.
            self.assertIn(status, (255, -signal.SIGTERM) if phase == "early" else (255,))
        print(f"java starts after {reach:.3f} s; outcomes (phase, status): count",
              sorted(counts.items()))

    def test_signals_while_workers_write(self):
        # With the payload's runtime the rest of the payload is written while
        # an installed runtime is version-tested.
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("one core: the launcher extracts without workers")
        for payload_runtime in (False, True):
            with self.subTest(payload_runtime=payload_runtime):
                self.signals_while_workers_write(payload_runtime)

    def signals_while_workers_write(self, payload_runtime):
        rng = random.Random(os.environ.get("STRESS_SEED", "workers"))
        entries = dict(PAYLOAD, **{f"package/data/part{i}.bin": os.urandom(1 << 21) for i in range(24)})
        copies = [Launch(self, entries=entries, payload_runtime=payload_runtime) for _ in range(8)]
        plan = [(rng.choice((signal.SIGTERM, signal.SIGINT, signal.SIGQUIT)), rng.uniform(0, 0.01))
                for _ in range(64)]

        def one(index):
            sig, delay = plan[index]
            l = copies[index % len(copies)]
            running = l.start()
            pid = running.proc.pid
            # The workers exist only while they write.
            wait_for(lambda: threads_of(pid) > 1 or running.proc.poll() is not None, step=0.0002)
            time.sleep(delay)
            writing = threads_of(pid) > 1
            running.proc.send_signal(sig)
            result = running.finish(timeout=30)
            for name in ("args", "cwd"):
                path = os.path.join(l.sb.record, name)
                if os.path.exists(path):
                    os.unlink(path)
            return sig, writing, result.status, l.sb.leftovers()

        def runs(worker):
            return [one(i) for i in range(worker, len(plan), len(copies))]

        flat = [o for group in parallel(runs, range(len(copies)), workers=len(copies)) for o in group]
        for sig, writing, status, left in flat:
            self.assertEqual(left, [], f"left behind after {sig.name}, workers writing: {writing}")
            self.assertEqual(status, -signal.SIGABRT if sig == signal.SIGQUIT else 255)
        met = sum(1 for _, writing, _, _ in flat if writing)
        print(f"{met} of {len(flat)} signals came while workers were writing")
        self.assertGreater(met, 0, "no signal met the workers")

    @staticmethod
    def time_to_java(l):
        running = l.start()
        wait_for(l.sb.java_started, step=0.0005)
        reach = time.monotonic() - running.started
        running.proc.send_signal(signal.SIGTERM)
        running.finish(timeout=30)
        for name in ("args", "cwd"):
            os.unlink(os.path.join(l.sb.record, name))
        return reach

    def serial_of(self, one):
        def runs(worker):
            return [one(i) for i in range(worker, self.RUNS, self.WORKERS)]
        return runs


if __name__ == "__main__":
    unittest.main()

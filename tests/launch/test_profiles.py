"""Launchers built with other profiles: a version range from 11 to 16 with
no grace period (setup-range), and the uninstaller (setup-uninstall)."""

import os
import unittest

from launchlib import (JAVA_ARCH, JAVA_USAGE, PAYLOAD, Sandbox, base_env, launch, lock_file,
                       make_installer, make_runtime, parallel, remove_lock_file, run, usage_pattern,
                       usage_text, wait_for)

RANGE = os.environ["SETUP_RANGE_BINARY"]
UNINSTALL = os.environ["SETUP_UNINSTALL_BINARY"]

RANGE_USAGE = usage_pattern("messages_no_find_java_range_usage", "11", "16", None, "setup")

UNINSTALL_USAGE = usage_text("messages_uninstallusage", "setup", "1.4.1")


def not_found_in(directory):
    return ("Error: Could not find the required version of the Java(TM) 2 Runtime "
            "Environment in '%s'.\n" % directory)


class Profiles(unittest.TestCase):
    def sandbox(self):
        sb = Sandbox()
        self.addCleanup(sb.close)
        return sb

    def installer(self, sb, launcher, entries=PAYLOAD):
        exe = make_installer(sb.path("inst"), entries=entries, launcher=launcher)
        self.addCleanup(remove_lock_file, exe)
        self.addCleanup(remove_lock_file, exe, "Uninstall")
        return exe


class RangeRule(Profiles):
    def test_versions_from_11_to_16_in_either_scheme(self):
        cases = [  # version text, accepted
            ("11", True), ("11.0.2", True), ("16", True), ("16.0.2+7", True), ("16.9.9", True),
            ("10.0.2", False), ("17", False), ("17.0.1", False), ("25-ea", False),
            ("1.8.0_392", False), ("1.4.2", False), ("unknown", False),
        ]
        prepared = []
        for version, _ in cases:
            sb = self.sandbox()
            jre = make_runtime(sb.path("jre"), sb.record, version=version)
            prepared.append((sb, self.installer(sb, RANGE), jre))
        results = parallel(lambda p: run(p[1], ["-console", "-javahome", p[2], "-tmpdir", p[0].tmp],
                                         p[0]), prepared)
        for (version, accepted), (sb, _, jre), result in zip(cases, prepared, results):
            with self.subTest(version):
                self.assertEqual(sb.java_started(), accepted, result.err)
                if accepted:
                    self.assertEqual((result.status, result.err), (0, ""))
                else:
                    self.assertEqual(result.status, 1)
                    self.assertTrue(result.err.startswith(not_found_in(jre)), result.err)
                    self.assertRegex(result.err[len(not_found_in(jre)):], "^" + RANGE_USAGE.pattern + "$")

    def test_jlink_layout_only_with_a_range(self):
        cases = [  # launcher, version, runtime directory, libjava.so under, named, accepted
            (RANGE, "11.0.2", "jre", "lib", "jre", True),
            (RANGE, "11.0.2", "kit/jre", "lib", "kit", True),
            (RANGE, "11.0.2", "jre", "lib/" + JAVA_ARCH, "jre", True),
            (os.environ["SETUP_BINARY"], "1.5.0", "jre", "lib", "jre", False),
        ]
        for launcher, version, where, libdir, named, accepted in cases:
            with self.subTest(launcher=os.path.basename(launcher), where=where, libdir=libdir):
                sb = self.sandbox()
                home = make_runtime(sb.path(where), sb.record, version=version, libdir=libdir)
                exe = self.installer(sb, launcher)
                result = run(exe, ["-console", "-javahome", sb.path(named), "-tmpdir", sb.tmp], sb,
                             timeout=120)
                self.assertEqual(result.status, 0 if accepted else 1, result.err)
                if accepted:
                    self.assertEqual(sb.recorded("args")[0], home + "/bin/java")
                else:
                    self.assertFalse(sb.java_started())
                    self.assertRegex(result.err, JAVA_USAGE)

    def test_the_greatest_version_by_number(self):
        # Byte by byte "11.0.9" would win; found first, "11.0.10" would lose a tie.
        sb = self.sandbox()
        newer = make_runtime(sb.path("newer"), sb.record, version="11.0.10", libdir="lib")
        make_runtime(sb.path("older"), sb.record, version="11.0.9", libdir="lib")
        env = base_env(sb, PATH=sb.path("newer", "bin") + ":" + sb.path("older", "bin"))
        result = run(self.installer(sb, RANGE), ["-console", "-tmpdir", sb.tmp], sb, env=env)
        self.assertEqual((result.status, result.err), (0, ""))
        self.assertEqual(sb.recorded("args")[0], newer + "/bin/java")

    def test_no_grace_period_waits_for_java_at_once(self):
        # While Java runs, a launcher with no grace period is already waiting
        # for it; the default one still sleeps through its 10 seconds.
        for launcher, version, state in ((RANGE, "11", "do_wait"),
                                         (os.environ["SETUP_BINARY"], "1.5.0", "hrtimer_nanosleep")):
            with self.subTest(os.path.basename(launcher)):
                sb = self.sandbox()
                gate = sb.path("gate")
                jre = make_runtime(sb.path("jre"), sb.record, version=version,
                                   on_run=f"while [ ! -e '{gate}' ]; do sleep 0.05; done")
                exe = self.installer(sb, launcher)
                proc = launch(exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], sb)
                self.assertTrue(wait_for(sb.java_started))
                wchan = "/proc/%d/wchan" % proc.proc.pid
                self.assertTrue(wait_for(lambda: open(wchan).read() in ("do_wait", "hrtimer_nanosleep")))
                self.assertEqual(open(wchan).read(), state)
                open(gate, "w").close()
                self.assertEqual(proc.finish(timeout=120).status, 0)


class Uninstaller(Profiles):
    def test_help_shows_the_uninstallers_usage(self):
        sb = self.sandbox()
        result = run(self.installer(sb, UNINSTALL), ["-help"], sb)
        self.assertEqual((result.status, result.out, result.err), (0, "", UNINSTALL_USAGE))

    def test_runs_the_uninstall_class_under_its_own_title(self):
        sb = self.sandbox()
        payload = {"quorvel_uninstall.class": PAYLOAD["quorvel.class"],
                   "package/PackageFormat.jar": PAYLOAD["package/PackageFormat.jar"]}
        exe = self.installer(sb, UNINSTALL, payload)
        locked = sb.path("record", "locked")
        jre = make_runtime(sb.path("jre"), sb.record,
                           on_run=f"[ -e '{lock_file(exe, 'Uninstall')}' ] && : > '{locked}'")
        # Its silent mode takes no state file.
        result = run(exe, ["-silent", "-javahome", jre, "-tmpdir", sb.tmp], sb)
        self.assertEqual((result.status, result.err), (0, ""))
        args = sb.recorded("args")
        self.assertEqual(args[-3:], ["quorvel_uninstall", "-nodisplay", "-noconsole"])
        self.assertTrue(os.path.exists(locked), "no lock file titled Uninstall")

    def test_a_payload_without_the_uninstall_class(self):
        sb = self.sandbox()
        jre = make_runtime(sb.path("jre"), sb.record)
        result = run(self.installer(sb, UNINSTALL),
                     ["-console", "-javahome", jre, "-tmpdir", sb.tmp], sb)
        self.assertEqual(result.status, 1)
        self.assertEqual(result.err, "There are no files requiring uninstallation.\n")
        self.assertFalse(sb.java_started())


if __name__ == "__main__":
    unittest.main()

"""A launcher with a range checks its temporary directory before extracting:
programs must run from it when the payload carries a runtime, and the
payload's paths must fit; a place the user did not choose falls back to the
next usable one, TMPDIR first."""

import os
import shutil
import tempfile
import unittest

from launchlib import (JAVA_ARCH, PAYLOAD, SETUP, SandboxedTest, TMPDIR_USAGE, another_accounts_group, base_env,
                       is_root, make_runtime, run, stamp_launcher)


NOEXEC = ("Error: Programs cannot run from the '{}' temporary directory: its file system is "
          "mounted noexec.\n")
TOO_LONG = ("Error: The path of the '{}' temporary directory is too long for the names of the "
            "installation files.\n")

STAMPED = None
LAUNCHERS = {}


def setUpModule():
    global STAMPED
    STAMPED = tempfile.mkdtemp(prefix="stamped-")
    for name, settings in {"range": ["--java-min-version", "11", "--grace-seconds", "0"],
                           "range-off": ["--java-min-version", "11", "--grace-seconds", "0",
                                         "--usable-tmpdir", "off"],
                           "plain-on": ["--usable-tmpdir", "on", "--grace-seconds", "0"]}.items():
        LAUNCHERS[name] = stamp_launcher(os.path.join(STAMPED, name), *settings)


def tearDownModule():
    shutil.rmtree(STAMPED)


def java_arg(sb, prefix):
    return next(a for a in sb.recorded("args") if a.startswith(prefix))[len(prefix):]


class UsableTmpdir(SandboxedTest):
    def installer(self, sb, launcher="range", entries=PAYLOAD):
        return super().installer(sb, LAUNCHERS.get(launcher, launcher), entries)

    def with_payload_runtime(self, sb):
        java = os.path.join(make_runtime(sb.path("bundled"), sb.record, version="11"), "bin", "java")
        with open(java, "rb") as f:
            script = f.read()
        return dict(PAYLOAD, **{"package/jre/lib/%s/libjava.so" % JAVA_ARCH: b"",
                                "package/jre/bin/java": script})

    def noexec(self, sb, name):
        if not is_root():
            self.skipTest("mounting needs root")
        path = sb.mount(name, "noexec,size=64m,mode=700").path
        return path

    def test_explicit_noexec_tmpdir_is_refused_when_a_payload_runtime_runs_there(self):
        sb = self.sandbox()
        mounted = self.noexec(sb, "noexec")
        exe = self.installer(sb, entries=self.with_payload_runtime(sb))
        r = run(exe, ["-console", "-tmpdir", mounted], sb, env=base_env(sb))
        self.assertEqual(r.status, 1)
        self.assertTrue(r.err.endswith(NOEXEC.format(mounted) + TMPDIR_USAGE), r.err)
        self.assertEqual(os.listdir(mounted), [])
        self.assertFalse(sb.java_started())

    def test_explicit_noexec_tmpdir_serves_an_installed_runtime(self):
        sb = self.sandbox()
        mounted = self.noexec(sb, "noexec")
        jre = make_runtime(sb.path("jre"), sb.record, version="11")
        exe = self.installer(sb)
        r = run(exe, ["-console", "-javahome", jre, "-tmpdir", mounted], sb, env=base_env(sb))
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(java_arg(sb, "-Djava.io.tmpdir=").startswith(mounted + "/"))
        self.assertEqual(os.listdir(mounted), [])

    def test_noexec_tmpdir_falls_back_to_the_runtime_directory(self):
        sb = self.sandbox()
        mounted = self.noexec(sb, "noexec")
        runtime_dir = sb.path("run-user")
        os.mkdir(runtime_dir, 0o700)
        exe = self.installer(sb, entries=self.with_payload_runtime(sb))
        env = base_env(sb, TMPDIR=mounted, XDG_RUNTIME_DIR=runtime_dir, HOME=sb.path("home"))
        r = run(exe, ["-console"], sb, env=env)
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(sb.recorded("args")[0].startswith(runtime_dir + "/"), sb.recorded("args"))
        self.assertEqual(os.listdir(mounted), [])
        self.assertEqual(os.listdir(runtime_dir), [])

    def test_no_usable_place_names_the_first(self):
        sb = self.sandbox()
        first, second = self.noexec(sb, "first"), self.noexec(sb, "second")
        exe = self.installer(sb, entries=self.with_payload_runtime(sb))
        env = base_env(sb, TMPDIR=first, XDG_RUNTIME_DIR=second, XDG_CACHE_HOME=second)
        r = run(exe, ["-console"], sb, env=env)
        self.assertEqual(r.status, 1)
        self.assertTrue(r.err.endswith(NOEXEC.format(first) + TMPDIR_USAGE), r.err)
        self.assertEqual(os.listdir(first) + os.listdir(second), [])
        self.assertFalse(sb.java_started())

    @unittest.skipUnless(is_root(), "giving a directory to another group needs root")
    def test_places_another_group_may_write_give_way(self):
        sb = self.sandbox()
        group = another_accounts_group()
        shared = []
        for name in ("tmp-shared", "run-shared"):
            shared.append(sb.path(name))
            os.mkdir(shared[-1])
            os.chown(shared[-1], -1, group)
            os.chmod(shared[-1], 0o770)
        cache = sb.path("cache")
        os.mkdir(cache, 0o700)
        jre = make_runtime(sb.path("jre"), sb.record, version="11")
        exe = self.installer(sb)
        env = base_env(sb, TMPDIR=shared[0], XDG_RUNTIME_DIR=shared[1], XDG_CACHE_HOME=cache)
        r = run(exe, ["-console", "-javahome", jre], sb, env=env)
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(java_arg(sb, "-Djava.io.tmpdir=").startswith(cache + "/"))
        self.assertEqual(os.listdir(shared[0]) + os.listdir(shared[1]), [])

    def test_a_missing_cache_directory_is_made_when_it_is_the_place(self):
        cases = [  # label, TMPDIR usable, ~/.cache made
            ("TMPDIR missing", False, True),
            ("TMPDIR usable", True, False),
        ]
        for label, usable, made in cases:
            with self.subTest(label):
                sb = self.sandbox()
                home = sb.path("home")
                os.mkdir(home, 0o700)
                jre = make_runtime(sb.path("jre"), sb.record, version="11")
                exe = self.installer(sb)
                env = base_env(sb, TMPDIR=sb.tmp if usable else sb.path("gone"), HOME=home)
                r = run(exe, ["-console", "-javahome", jre], sb, env=env)
                self.assertEqual(r.status, 0, r.err)
                cache = os.path.join(home, ".cache")
                self.assertEqual(os.path.isdir(cache), made)
                if made:
                    self.assertEqual(os.stat(cache).st_mode & 0o7777, 0o700)
                    self.assertEqual(os.listdir(cache), [])
                self.assertTrue(java_arg(sb, "-Djava.io.tmpdir=").startswith(
                    (cache if made else sb.tmp) + "/"))

    def test_paths_too_long_for_the_payload_are_refused(self):
        cases = [  # label, depth of -tmpdir below the sandbox (200-byte components), entry name
            ("path beyond PATH_MAX", 19, "package/" + "n" * 200 + "/" + "f" * 200),
            ("component beyond NAME_MAX", 0, "package/" + "c" * 256),
        ]
        for label, depth, name in cases:
            with self.subTest(label):
                sb = self.sandbox()
                tmp = os.path.join(sb.tmp, *["d" * 200] * depth)
                os.makedirs(tmp, exist_ok=True)
                jre = make_runtime(sb.path("jre"), sb.record, version="11")
                exe = self.installer(sb, entries=dict(PAYLOAD, **{name: b"x"}))
                r = run(exe, ["-console", "-javahome", jre, "-tmpdir", tmp], sb, env=base_env(sb))
                self.assertEqual(r.status, 1)
                self.assertTrue(r.err.endswith(TOO_LONG.format(tmp) + TMPDIR_USAGE), r.err)
                self.assertEqual(os.listdir(tmp), [])
                self.assertFalse(sb.java_started())

    def test_tmpdir_is_honoured_where_the_switch_is_on(self):
        cases = [  # launcher, TMPDIR honoured
            ("range", True), ("plain-on", True), ("range-off", False), (SETUP, False),
        ]
        for launcher, honoured in cases:
            with self.subTest(launcher):
                sb = self.sandbox()
                jre = make_runtime(sb.path("jre"), sb.record, version="11" if "range" in launcher
                                   else "1.5.0")
                exe = self.installer(sb, launcher=launcher)
                r = run(exe, ["-console", "-javahome", jre], sb, env=base_env(sb, TMPDIR=sb.tmp))
                self.assertEqual(r.status, 0, r.err)
                temp = java_arg(sb, "-Djava.io.tmpdir=")
                self.assertEqual(temp.startswith(sb.tmp + "/"), honoured, temp)
                self.assertEqual(temp.startswith("/var/tmp/"), not honoured, temp)
                self.assertEqual(sb.workdirs(), [])


if __name__ == "__main__":
    unittest.main()

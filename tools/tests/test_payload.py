#!/usr/bin/env python3
"""Tests of the payloads the tool refuses (tools/setupkit/payload.py): what
the launcher could not run, or a runtime its test would refuse."""

import os
import shutil
import subprocess
import sys
import unittest
import zipfile

from support import (ARCH_LIBJAVA, LAUNCHER, PACKAGE, RANGE_LAUNCHER, TOOL, UNINSTALL_LAUNCHER,
                     ToolTest, run, write_file)


class PayloadTest(ToolTest):
    def test_refused_payloads(self):
        cases = [
            ("no main class", lambda p: os.unlink(os.path.join(p, "quorvel.class")),
             "no quorvel.class at the payload's root"),
            ("setup already there", lambda p: write_file(os.path.join(p, "setup")),
             "already holds setup"),
            ("a directory setup", lambda p: write_file(os.path.join(p, "setup", "notes")),
             "already holds setup"),
            # Regression: extracted, it passed for the marker of a launcher's
            # work directory, and another launcher swept the live run's tree.
            ("the work directory's marker", lambda p: write_file(os.path.join(p, ".workdir.lock")),
             "already holds .workdir.lock at its root, a name the launcher keeps"),
            ("a directory of the marker's name",
             lambda p: write_file(os.path.join(p, ".workdir.lock", "notes")), "already holds .workdir.lock"),
            ("name not UTF-8", lambda p: write_file(os.path.join(p.encode(), b"bad\xffname").decode(
                "utf-8", "surrogateescape")), "not UTF-8"),
            ("directory link", lambda p: os.symlink("/etc", os.path.join(p, "package", "etc")),
             "symbolic link to a directory"),
            ("absolute link out of the payload",
             lambda p: os.symlink(os.path.abspath(TOOL), os.path.join(p, "package", "tool")),
             "outside the payload"),
            ("relative link out of the payload",
             lambda p: os.symlink("../../payload-sibling", os.path.join(p, "package", "sibling")),
             "outside the payload"),
            ("entry over 2 GiB", lambda p: self.sparse(os.path.join(p, "package", "big"), 1 << 31),
             "larger than 2147483647 bytes"),
            ("too many entries", lambda p: self.many_files(os.path.join(p, "many"), 65534 - 3),  # with the 3 entries of the payload and setup: 65,535
             "65535 entries (with setup); the launcher reads at most 65534"),
        ]
        for label, spoil, text in cases:
            with self.subTest(label):
                shutil.rmtree(self.payload)
                self.make_payload()
                spoil(self.payload)
                self.assert_refused(self.make(), text)
                self.assertFalse(os.path.exists(self.output))
                self.assertEqual(os.listdir(self.dir), ["payload"])

    def test_link_inside_the_payload_is_taken_as_its_file(self):
        os.symlink("PackageFormat.jar", os.path.join(self.payload, "package", "alias.jar"))
        self.assertEqual(self.make().returncode, 0)
        with zipfile.ZipFile(self.output) as zf:
            self.assertEqual(zf.read("package/alias.jar"), zf.read("package/PackageFormat.jar"))

    def test_refuses_output_inside_the_payload(self):
        self.output = os.path.join(self.payload, "package", "installer")
        self.assert_refused(self.make(), "inside the payload directory")
        self.assertFalse(os.path.exists(self.output))

    def test_refuses_unreadable_payload_parts(self):
        # Root reads everything: the tool then runs as an unprivileged user.
        as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
        if as_user and not shutil.which("setpriv"):
            self.skipTest("no setpriv to drop root")
        os.chmod(self.dir, 0o777)
        # That user may not reach the checkout (a clone in a private
        # directory): the tool and the launcher go beside the payload.
        tool = shutil.copy(TOOL, self.dir)
        shutil.copytree(PACKAGE, os.path.join(self.dir, "setupkit"))
        launcher = shutil.copy(LAUNCHER, self.dir)
        cases = [("file", os.path.join(self.payload, "package", "PackageFormat.jar")),
                 ("directory", os.path.join(self.payload, "package", "empty"))]
        for label, path in cases:
            with self.subTest(label):
                for top, dirs, files in os.walk(self.payload):
                    for n in dirs:
                        os.chmod(os.path.join(top, n), 0o777)
                    for n in files:
                        os.chmod(os.path.join(top, n), 0o644)
                os.chmod(path, 0)
                result = subprocess.run(as_user + [sys.executable, tool, "--launcher", launcher,
                                        "--payload", self.payload, "--output", self.output],
                                        capture_output=True, text=True)
                self.assert_refused(result, "cannot be read")
                self.assertFalse(os.path.exists(self.output))

    @unittest.skipUnless(os.path.isfile(RANGE_LAUNCHER), "SETUP_RANGE_BINARY names no launcher")
    def test_payload_runtime_must_pass_the_launchers_test(self):
        outside = "package/jre is Java 17.0.9 (its release file), outside the launcher's range 11 to 16"
        cases = [  # label, launcher, runtime arguments, the refusal or None
            ("classic layout, classic launcher", LAUNCHER, (ARCH_LIBJAVA,), None),
            ("jlink layout, classic launcher", LAUNCHER, ("lib/libjava.so", "17.0.9"),
             "package/jre would not pass the launcher's runtime test: it has no " + ARCH_LIBJAVA),
            ("jlink layout in range", RANGE_LAUNCHER, ("lib/libjava.so", "11.0.2"), None),
            ("jlink layout above the range", RANGE_LAUNCHER, ("lib/libjava.so", "17.0.9"), outside),
            ("old scheme below the range", RANGE_LAUNCHER, (ARCH_LIBJAVA, "1.8.0_392"),
             "package/jre is Java 1.8.0_392 (its release file), outside the launcher's range"),
            ("no release file", RANGE_LAUNCHER, ("lib/libjava.so",), None),
            ("kit top", RANGE_LAUNCHER, ("lib/libjava.so", "16", 0o755, "package/jre/jre"), None),
            ("java not executable", RANGE_LAUNCHER, ("lib/libjava.so", "11", 0o644),
             "would not pass the launcher's runtime test: its bin/java is not an executable file"),
            ("no libjava.so", RANGE_LAUNCHER, ("lib/server/libjvm.so", "11"),
             "it has no %s or lib/libjava.so" % ARCH_LIBJAVA),
        ]
        for label, launcher, runtime, refusal in cases:
            with self.subTest(label):
                shutil.rmtree(self.payload)
                self.make_payload()
                self.make_runtime(*runtime)
                if os.path.exists(self.output):
                    os.unlink(self.output)
                result = self.make(launcher)
                if refusal:
                    self.assert_refused(result, refusal)
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertFalse(os.path.exists(self.output))
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)

    @unittest.skipUnless(os.path.isfile(UNINSTALL_LAUNCHER), "SETUP_UNINSTALL_BINARY names no launcher")
    def test_uninstaller_payload_needs_the_uninstall_class(self):
        self.assert_refused(self.make(UNINSTALL_LAUNCHER), "no quorvel_uninstall.class at the payload's root")
        os.rename(os.path.join(self.payload, "quorvel.class"),
                  os.path.join(self.payload, "quorvel_uninstall.class"))
        self.assertEqual(self.make(UNINSTALL_LAUNCHER).returncode, 0)
        result = run("--check", self.output)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_main_class_is_looked_for_where_java_finds_it(self):
        os.unlink(os.path.join(self.payload, "quorvel.class"))
        self.write_jar(os.path.join(self.payload, "lib", "acme.jar"), "com/acme/InJar.class")
        write_file(os.path.join(self.payload, "com", "acme", "AtRoot.class"))
        write_file(os.path.join(self.payload, "classes", "com", "acme", "InDir.class"))
        path = ["--class-path", "lib/acme.jar", "--class-path", "classes"]
        for main in ("com.acme.InJar", "com.acme.AtRoot", "com.acme.InDir"):
            with self.subTest(main):
                result = self.make(LAUNCHER, "--main-class", main, *path)
                self.assertEqual(result.returncode, 0, result.stderr)
                check = run("--check", self.output)
                self.assertEqual(check.returncode, 0, check.stderr)
                self.assertIn("java: -Djava.class.path=<work dir>:<work dir>/lib/acme.jar:"
                              "<work dir>/classes -Xmx256m -Dsetup.installer=<installer file> "
                              "-Dsetup.cwd=<start dir> " + main + "\n", check.stdout)
        cases = [  # settings, refusal
            (["--main-class", "com.acme.Missing"] + path,
             "the main class com.acme.Missing is not in the payload: no com/acme/Missing.class at "
             "its root, in a class-path directory or in a class-path jar"),
            # A jar that is not on the class path is not looked into.
            (["--main-class", "com.acme.InJar", "--class-path", "classes"],
             "the main class com.acme.InJar is not in the payload"),
            (["--main-class", "com.acme.AtRoot", "--class-path", "lib/missing.jar"],
             "the class-path entry lib/missing.jar is not in the payload"),
            # The default main class stays at the root.
            (path, "no quorvel.class at the payload's root"),
        ]
        for settings, refusal in cases:
            with self.subTest(settings):
                self.assert_refused(self.make(LAUNCHER, *settings), refusal)

    def test_payload_runtime_is_judged_by_the_stamped_profile(self):
        self.make_runtime("lib/libjava.so", "17.0.9")
        self.assert_refused(self.make(LAUNCHER, "--java-min-version", "11", "--java-max-version", "16"),
                            "package/jre is Java 17.0.9 (its release file), outside the launcher's "
                            "range 11 to 16")
        self.assertEqual(self.make(LAUNCHER, "--java-min-version", "17").returncode, 0)


if __name__ == "__main__":
    unittest.main()

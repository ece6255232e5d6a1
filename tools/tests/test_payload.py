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
from test_elf import JDK, read, readelf_glibc, with_need

from setupkit.area import read_profile
from setupkit.classfile import module_name
from setupkit.elf import glibc_need

MODULE = "com.acme.setup"
MODULE_MAIN = MODULE + "/com.acme.setup.Main"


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

    def test_the_stamp_of_an_application_tree_is_reserved_in_application_mode(self):
        write_file(os.path.join(self.payload, ".setup-stamp"))
        self.assert_refused(self.make(LAUNCHER, "--application", "--java-min-version", "11"),
                            "already holds .setup-stamp at its root, a name the launcher keeps")
        self.assertFalse(os.path.exists(self.output))
        # An installer's work directory has no stamp: the name is free there.
        self.assertEqual(self.make().returncode, 0)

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


@unittest.skipUnless(os.path.isdir(JDK), "SETUP_JDK_HOME names no Java development kit")
class JavaFilesTest(ToolTest):
    """Payloads with the machine's real Java files: a runtime's programs and
    libraries, and a module compiled here."""

    def runtime_of(self, libjava):
        """package/jre with the JDK's bin/java and libjava as its library."""
        home = os.path.join(self.payload, "package", "jre")
        write_file(os.path.join(home, ARCH_LIBJAVA), libjava)
        write_file(os.path.join(home, "bin", "java"), read(os.path.join(JDK, "bin", "java")))
        os.chmod(os.path.join(home, "bin", "java"), 0o755)

    def test_runtime_glibc_is_recorded_and_told(self):
        libjava = read(os.path.join(JDK, "lib", "libjava.so"))
        real = max((readelf_glibc(os.path.join(JDK, name)) for name in ("lib/libjava.so",
                    "bin/java")), key=lambda v: tuple(int(p) for p in v.split(".")))
        floor = readelf_glibc(LAUNCHER)
        cases = [  # label, libjava, the need recorded
            ("the JDK's own", libjava, real),
            ("a need above any C library", with_need(libjava, glibc_need(libjava), "9.99"), "9.99"),
        ]
        for label, library, need in cases:
            with self.subTest(label):
                self.runtime_of(library)
                result = self.make(LAUNCHER)
                self.assertEqual(result.returncode, 0, result.stderr)
                profile = read_profile(self.output)
                self.assertEqual(profile["runtime_glibc"], need)
                # What the tool computes alone is no product setting.
                self.assertEqual(profile["installer_property"], "0")
                above = tuple(map(int, need.split("."))) > tuple(map(int, floor.split(".")))
                self.assertEqual("mkinstaller: warning: package/jre needs glibc %s or later, the "
                                 "launcher only %s" % (need, floor) in result.stderr, above,
                                 result.stderr)
                check = run("--check", self.output)
                self.assertIn("payload runtime glibc: %s or later (the launcher: %s)\n"
                              % (need, floor), check.stdout)

    def test_runtime_of_another_machine_is_refused(self):
        other = bytearray(read(os.path.join(JDK, "lib", "libjava.so")))
        other[18] ^= 0xFF
        self.runtime_of(bytes(other))
        self.assert_refused(self.make(LAUNCHER), "package/jre/%s is built for another machine "
                            "than the launcher" % ARCH_LIBJAVA)

    def compile_module(self):
        """The module com.acme.setup as classes in mods/com.acme.setup and as
        the modular jar lib/acme.jar; a plain jar of the same classes."""
        source = os.path.join(self.dir, "src")
        write_file(os.path.join(source, "module-info.java"), b"module com.acme.setup {}\n")
        write_file(os.path.join(source, "com", "acme", "setup", "Main.java"),
                   b"package com.acme.setup;\npublic class Main {\n"
                   b"  public static void main(String[] args) {}\n}\n")
        classes = os.path.join(self.payload, "mods", MODULE)
        subprocess.run([os.path.join(JDK, "bin", "javac"), "--release", "11", "-d", classes,
                        os.path.join(source, "module-info.java"),
                        os.path.join(source, "com", "acme", "setup", "Main.java")], check=True)
        os.makedirs(os.path.join(self.payload, "lib"))
        jar = os.path.join(JDK, "bin", "jar")
        subprocess.run([jar, "--create", "--file", os.path.join(self.payload, "lib", "acme.jar"),
                        "-C", classes, "."], check=True)
        subprocess.run([jar, "--create", "--file", os.path.join(self.payload, "lib", "plain.jar"),
                        "-C", classes, "com"], check=True)
        return classes

    def test_main_module_is_looked_for_on_the_module_path(self):
        classes = self.compile_module()
        self.assertEqual(module_name(read(os.path.join(classes, "module-info.class"))), MODULE)
        start = ["--main-module", MODULE_MAIN, "--java-min-version", "11"]
        for entry in ("mods/" + MODULE, "lib/acme.jar"):
            with self.subTest(entry):
                result = self.make(LAUNCHER, *start, "--module-path", "lib/plain.jar",
                                   "--module-path", entry)
                self.assertEqual(result.returncode, 0, result.stderr)
                check = run("--check", self.output)
                self.assertEqual(check.returncode, 0, check.stderr)
                self.assertIn("java: --module-path <work dir>/lib/plain.jar:<work dir>/%s "
                              "-Xmx256m -Dsetup.installer=<installer file> "
                              "-Dsetup.cwd=<start dir> -m %s\n" % (entry, MODULE_MAIN),
                              check.stdout)
        path = ["--module-path", "lib/acme.jar"]
        cases = [  # settings, refusal
            (["--main-module", "other/com.acme.setup.Main", "--java-min-version", "11"] + path,
             "the module other is not on the module path in the payload"),
            (["--main-module", MODULE + "/com.acme.setup.Missing", "--java-min-version", "11"]
             + path, "the module com.acme.setup in lib/acme.jar holds no "
             "com/acme/setup/Missing.class"),
            (start + ["--module-path", "lib/plain.jar"], "the module com.acme.setup is not on"),
            (start + ["--module-path", "lib/none.jar"],
             "the module-path entry lib/none.jar is not in the payload"),
            (["--main-module", MODULE_MAIN] + path, "a main module needs Java 9 or later"),
            (["--main-module", MODULE_MAIN, "--java-min-version", "1.8"] + path,
             "a main module needs Java 9 or later"),
            (start + path + ["--main-class", "com.acme.setup.Main"],
             "give a main class or a main module, not both"),
            (start, "a main module needs a module path"),
            (path, "a module path needs a main module"),
            (["--main-module", "com.acme.setup.Main", "--java-min-version", "11"] + path,
             "'com.acme.setup.Main' is not a module and a class"),
        ]
        for settings, refusal in cases:
            with self.subTest(settings):
                self.assert_refused(self.make(LAUNCHER, *settings), refusal)

    def test_module_name_of_damaged_class_files_is_none(self):
        info = read(os.path.join(self.compile_module(), "module-info.class"))
        for damaged in (b"", info[:4], info[:len(info) // 2], b"\0" * 4 + info[4:]):
            with self.subTest(size=len(damaged)):
                self.assertIsNone(module_name(damaged))


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Tests of mkinstaller.py: the installers it makes, the payloads it refuses
and what its check finds."""

import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mkinstaller  # noqa: E402

TOOL = mkinstaller.__file__
LAUNCHER = os.environ.get("SETUP_BINARY", "")
# Launchers built with the version range 11 to 16, and the uninstaller's.
RANGE_LAUNCHER = os.environ.get("SETUP_RANGE_BINARY", "")
UNINSTALL_LAUNCHER = os.environ.get("SETUP_UNINSTALL_BINARY", "")
# Where the classic runtime test looks: lib/<the build's Java architecture>.
ARCH_LIBJAVA = "lib/%s/libjava.so" % os.environ["SETUP_JAVA_ARCH"]


def run(*args):
    return subprocess.run([sys.executable, TOOL] + list(args), capture_output=True, text=True)


def write_file(path, data=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


@unittest.skipUnless(os.path.isfile(LAUNCHER), "SETUP_BINARY names no launcher")
class MkInstallerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mkinstaller-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.payload = os.path.join(self.dir, "payload")
        self.make_payload()
        self.output = os.path.join(self.dir, "installer")

    def make_payload(self):
        write_file(os.path.join(self.payload, "quorvel.class"), b"\xca\xfe\xba\xbe" * 100)
        write_file(os.path.join(self.payload, "package", "PackageFormat.jar"), b"jar" * 1000)
        os.makedirs(os.path.join(self.payload, "package", "empty"))

    def make(self, launcher=LAUNCHER, *settings):
        return run("--launcher", launcher, "--payload", self.payload, "--output", self.output,
                   *settings)

    def assert_refused(self, result, text):
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        # One clear line, never a traceback.
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertTrue(result.stderr.startswith("mkinstaller: error:"), result.stderr)
        self.assertIn(text, result.stderr)

    def test_installer_is_launcher_then_archive_with_own_offsets(self):
        result = self.make()
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(LAUNCHER, "rb") as f:
            launcher = f.read()
        with open(self.output, "rb") as f:
            installer = f.read()
        self.assertTrue(installer.startswith(launcher))
        self.assertTrue(os.access(self.output, os.X_OK))
        # The first local header's offset in the central directory is 0: it
        # counts from the archive, which begins right after the launcher.
        end = installer.rindex(b"PK\x05\x06")
        cen_off = struct.unpack("<I", installer[end + 16:end + 20])[0]
        cen_len = struct.unpack("<I", installer[end + 12:end + 16])[0]
        self.assertEqual(end - cen_len - cen_off, len(launcher))
        self.assertEqual(installer[len(launcher):len(launcher) + 4], b"PK\x03\x04")
        with zipfile.ZipFile(self.output) as zf:
            self.assertEqual(sorted(zf.namelist()),
                             ["package/PackageFormat.jar", "package/empty/", "quorvel.class", "setup"])
            self.assertEqual(zf.read("setup"), launcher)
        unzip = subprocess.run(["unzip", "-t", self.output], capture_output=True, text=True)
        self.assertIn("No errors detected", unzip.stdout)

    def test_check_accepts_what_it_made(self):
        self.assertEqual(self.make().returncode, 0)
        result = run("--check", self.output)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("4 entries, all readable, all CRCs right", result.stdout)

    def test_refused_payloads(self):
        cases = [
            ("no main class", lambda p: os.unlink(os.path.join(p, "quorvel.class")),
             "no quorvel.class at the payload's root"),
            ("setup already there", lambda p: write_file(os.path.join(p, "setup")),
             "already holds setup"),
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

    def test_check_refuses_what_is_no_regular_file(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        result = subprocess.run([sys.executable, TOOL, "--check", fifo], capture_output=True,
                                text=True, timeout=120)
        self.assert_refused(result, "is not a regular file")
        self.assert_refused(run("--check", os.path.join(self.dir, "missing")), "No such file")

    def make_runtime(self, libjava, release=None, java_mode=0o755, top="package/jre"):
        home = os.path.join(self.payload, top)
        write_file(os.path.join(home, libjava), b"")
        write_file(os.path.join(home, "bin", "java"), b"#!/bin/sh\n")
        os.chmod(os.path.join(home, "bin", "java"), java_mode)
        if release:
            write_file(os.path.join(self.payload, "package/jre/release"),
                       b'IMPLEMENTOR="x"\nJAVA_VERSION="%s"\n' % release.encode())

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

    def test_output_directory_is_made(self):
        self.output = os.path.join(self.dir, "out", "dist", "installer")
        self.assertEqual(self.make().returncode, 0)
        self.assertEqual(run("--check", self.output).returncode, 0)

    def sparse(self, path, size):
        with open(path, "wb") as f:
            f.truncate(size)

    def many_files(self, folder, count):
        os.makedirs(folder)
        for i in range(count):
            open(os.path.join(folder, str(i)), "wb").close()

    def test_refuses_installer_over_the_size_limit(self):
        # An installer of 2 GiB takes long to make; a lower limit shows the rule.
        limit = os.path.getsize(LAUNCHER) + 1000
        self.addCleanup(setattr, mkinstaller, "MAX_SIZE", mkinstaller.MAX_SIZE)
        mkinstaller.MAX_SIZE = limit
        with self.assertRaisesRegex(mkinstaller.Refused, "the installer would be [0-9]+ bytes; "
                                    "the launcher reads at most %d" % limit):
            mkinstaller.make_installer(LAUNCHER, self.payload, self.output)
        self.assertEqual(os.listdir(self.dir), ["payload"])

    def test_launcher_holding_the_end_signature_is_bare(self):
        # The launcher's reader has the END signature among its constants.
        launcher = os.path.join(self.dir, "launcher")
        with open(LAUNCHER, "rb") as f, open(launcher, "wb") as out:
            out.write(f.read() + b"PK\x05\x06" + bytes(30))
        os.chmod(launcher, 0o755)
        result = run("--launcher", launcher, "--payload", self.payload, "--output", self.output)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(run("--check", self.output).returncode, 0)

    def test_refuses_launcher_with_archive(self):
        self.assertEqual(self.make().returncode, 0)
        result = run("--launcher", self.output, "--payload", self.payload,
                     "--output", os.path.join(self.dir, "again"))
        self.assert_refused(result, "already carries an archive")

    def test_check_finds_faults(self):
        self.assertEqual(self.make().returncode, 0)
        with open(self.output, "rb") as f:
            good = f.read()
        with zipfile.ZipFile(self.output) as zf:
            info = zf.getinfo("package/PackageFormat.jar")
        # zipfile gives the local header's position in the file.
        local = info.header_offset
        name_len, extra_len = struct.unpack("<HH", good[local + 26:local + 30])
        data = local + 30 + name_len + extra_len
        launcher_len = os.path.getsize(LAUNCHER)

        def flipped(data_pos):
            spoilt = bytearray(good)
            spoilt[data_pos] ^= 0xFF
            return bytes(spoilt)

        cases = [
            ("entry data changed", flipped(data + info.compress_size // 2), "cannot be read"),
            ("launcher changed", flipped(100), "differs from the launcher"),
            ("truncated", good[:-30], "no END record"),
            ("no launcher in front", good[launcher_len:], "no launcher in front"),
        ]
        for label, content, text in cases:
            with self.subTest(label):
                with open(self.output, "wb") as f:
                    f.write(content)
                self.assert_refused(run("--check", self.output), text)

    def test_check_refuses_names_extraction_refuses(self):
        for name in ("../escape", "/etc/escape", "a/../../escape"):
            with self.subTest(name):
                with open(LAUNCHER, "rb") as f, open(self.output, "wb") as out:
                    out.write(f.read())
                    with zipfile.ZipFile(os.path.join(self.dir, "bad.zip"), "w") as zf:
                        zf.write(LAUNCHER, "setup")
                        zf.writestr("quorvel.class", b"x")
                        zf.writestr(name, b"x")
                    with open(os.path.join(self.dir, "bad.zip"), "rb") as zip_data:
                        out.write(zip_data.read())
                self.assert_refused(run("--check", self.output), "entry %r has" % name)

    def area_of(self, path):
        with open(path, "rb") as f:
            data = f.read()
        offset, size = mkinstaller.find_area(data)
        return data, offset, size

    def test_settings_are_written_into_the_launchers_area(self):
        result = run("--launcher", LAUNCHER, "--payload", self.payload, "--output", self.output,
                     "--java-min-version", "11", "--grace-seconds", "3")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("launcher: Java 11 and later, installer, 3 s grace", result.stdout)
        launcher, offset, size = self.area_of(LAUNCHER)
        with open(self.output, "rb") as f:
            installer = f.read()
        # The launcher in front is the given one but for its area.
        self.assertEqual(installer[:offset], launcher[:offset])
        self.assertEqual(installer[offset + size:len(launcher)], launcher[offset + size:])
        self.assertNotEqual(installer[offset:offset + size], launcher[offset:offset + size])
        check = run("--check", self.output)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertEqual(check.stdout.splitlines()[1:], [
            "profile: Java 11 and later, installer, 3 s grace, Java architecture %s, switched on: "
            "quiet_silent end_with_java remove_leftovers utf8_output modern_texts modern_discovery "
            "usable_tmpdir"
            % os.environ["SETUP_JAVA_ARCH"],
            "java: -Djava.class.path=<work dir>:<work dir>/package/PackageFormat.jar -Xmx256m "
            "-Dsetup.installer=<installer file> quorvel",
            "title: the catalog's, in the user's language",
            "download address: https://www.java.com/download/",
            "  java_min_version=11", "  java_max_version=", "  uninstaller=0", "  grace_seconds=3",
            "  java_arch=%s" % os.environ["SETUP_JAVA_ARCH"], "  quiet_silent=auto",
            "  end_with_java=auto", "  remove_leftovers=auto",
            "  main_class=", "  class_path=package/PackageFormat.jar", "  java_options=-Xmx256m",
            "  title=", "  download_url=https://www.java.com/download/",
            "  installer_property=1", "  utf8_output=auto", "  modern_texts=auto", "  modern_discovery=auto",
            "  installed_first=off", "  usable_tmpdir=auto",
            "  pass_arguments=0", "  file_modes=0"])
        # Without settings the launcher goes in as it is.
        self.assertEqual(self.make().returncode, 0)
        with open(self.output, "rb") as f:
            self.assertEqual(f.read(len(launcher)), launcher)

    @unittest.skipUnless(os.path.isfile(RANGE_LAUNCHER), "SETUP_RANGE_BINARY names no launcher")
    def test_stamping_writes_what_add_setup_launcher_builds(self):
        stamped = os.path.join(self.dir, "stamped")
        result = run("--launcher", LAUNCHER, "--output", stamped, "--java-min-version", "11",
                     "--java-max-version", "16", "--grace-seconds", "0")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "%s: launcher: Java 11 to 16, installer, 0 s grace, "
                         "Java architecture %s, switched on: quiet_silent end_with_java "
                         "remove_leftovers utf8_output modern_texts modern_discovery "
                         "usable_tmpdir\n"
                         % (stamped, os.environ["SETUP_JAVA_ARCH"]))
        self.assertTrue(os.access(stamped, os.X_OK))
        data, offset, size = self.area_of(stamped)
        range_data, range_offset, range_size = self.area_of(RANGE_LAUNCHER)
        self.assertEqual(data[offset:offset + size], range_data[range_offset:range_offset + range_size])

    def test_stamping_in_place(self):
        launcher = shutil.copy(LAUNCHER, os.path.join(self.dir, "launcher"))
        result = run("--launcher", launcher, "--output", launcher, "--uninstaller")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(mkinstaller.read_profile(launcher)["uninstaller"], "1")
        self.assertEqual(sorted(os.listdir(self.dir)), ["launcher", "payload"])
        self.assert_refused(self.make(launcher), "no quorvel_uninstall.class at the payload's root")

    def test_refused_settings(self):
        cases = [  # settings, refusal
            (["--java-max-version", "16"], "a maximum Java version needs a minimum"),
            (["--java-min-version", "17", "--java-max-version", "11"],
             "the maximum Java version 11 is below the minimum 17"),
            (["--java-min-version", "eleven"], "'eleven' is not a Java version"),
            (["--grace-seconds", "3601"], "the grace period '3601' is not a number of seconds"),
            (["--quiet-silent", "yes"], "the quiet_silent setting 'yes' is not auto, on or off"),
            (["--end-with-java", ""], "the end_with_java setting '' is not auto, on or off"),
            (["--remove-leftovers", "ON"], "the remove_leftovers setting 'ON' is not auto, on or off"),
            (self.messages("es.no_such_text = x"), ".txt:1: no text es.no_such_text in the "
             "launcher's catalog"),
            (self.messages("ja.usage = %s"), ".txt:1: no text ja.usage in the launcher's catalog"),
            (self.messages("de.yes = Ja"), ".txt:1: no language de in the launcher's catalog "
             "(it has en, es, ja)"),
            (self.messages("es.no_valid_arg = Error: %d\\n"), ".txt:1: es.no_valid_arg has the "
             "placeholders %d; the launcher's text has %s"),
            (self.messages("en.no_space_system_tmpdir = %s: %s bytes"), ".txt:1: "
             "en.no_space_system_tmpdir has the placeholders %s %s; the launcher's text has %s %s %s"),
            (self.messages("en.no_valid_arg = '%20s'"), "has the placeholders %20s; the launcher's "
             "text has %s"),
            (self.messages("en.yes = 100%"), "en.yes has the placeholders a '%' that begins no "
             "placeholder; the launcher's text has none"),
            (self.messages("# texts", "just words"), ".txt:2: not <language>.<key> = <text>"),
            (self.messages("en.yes = a\\tb"), ".txt:1: a value with the escape \\t"),
            (self.messages("en.yes = A", "", "en.yes = B"), ".txt:3: en.yes again (first on line 1)"),
            (self.messages(b"en.yes = S\xed"), ".txt:1: not UTF-8"),
            (["--messages", os.path.join(self.dir, "none.txt")], "No such file or directory"),
            (["--main-class", "com..Main"], "'com..Main' is not a Java binary name"),
            (["--main-class", "com.acme.9Main"], "'com.acme.9Main' is not a Java binary name"),
            (["--main-class", "com/acme/Main"], "'com/acme/Main' is not a Java binary name"),
            (["--main-class", "Acme Main"], "'Acme Main' is not a Java binary name"),
            (["--main-class", "a" * 513], "is not a Java binary name"),
            (["--class-path", "/opt/acme.jar"], "the class-path entry '/opt/acme.jar' is empty or "
             "absolute; entries lie inside the payload"),
            (["--class-path", "lib/../../x.jar"], "the class-path entry 'lib/../../x.jar' has a '.', "
             "'..' or empty path component"),
            (["--class-path", "a.jar:b.jar"], "holds ':', the class path's separator"),
            (["--class-path", "lib/"], "the class-path entry 'lib/' has a '.', '..' or empty"),
            (["--java-options=Xmx512m"], "the Java option 'Xmx512m' does not begin with '-'"),
            (["--java-options=-jar"], "the Java option '-jar' would change the class path or what "
             "java starts"),
            (["--java-options=-Djava.class.path=x"], "the Java option '-Djava.class.path=x' would "
             "change the class path"),
            (["--java-options=-Da=\tb"], "the Java option '-Da=\\tb' holds a control character"),
            (["--title", "Acme\nSetup"], "the title 'Acme\\nSetup' holds a control character"),
            (["--title", "T" * 257], "is longer than 256 bytes"),
            (["--download-url", ""], "the download address '' is empty"),
            (["--download-url", "https://acme.example/get java"], "holds a blank"),
            (["--utf8-output", "yes"], "the utf8_output setting 'yes' is not auto, on or off"),
            (["--modern-texts", ""], "the modern_texts setting '' is not auto, on or off"),
            (["--modern-discovery", "yes"],
             "the modern_discovery setting 'yes' is not auto, on or off"),
            (["--installed-first", "auto"], "the installed_first setting 'auto' is not on or off"),
            (["--usable-tmpdir", "yes"], "the usable_tmpdir setting 'yes' is not auto, on or off"),
        ]
        for settings, refusal in cases:
            with self.subTest(settings):
                self.assert_refused(self.make(LAUNCHER, *settings), refusal)
                self.assertFalse(os.path.exists(self.output))
        # A flag record the launcher's area holds with another value.
        launcher, offset, size = self.area_of(LAUNCHER)
        profile = mkinstaller.decode_area(launcher[offset:offset + size])
        for flag in ("pass_arguments", "file_modes"):
            with self.subTest(flag):
                area = mkinstaller.encode_area(dict(profile, **{flag: "yes"}), size)
                spoilt = self.write_launcher(launcher[:offset] + area + launcher[offset + size:])
                self.assert_refused(self.make(spoilt, "--grace-seconds", "1"),
                                    "the %s setting 'yes' is neither 0 nor 1" % flag)

    def test_flags_are_written_and_shown(self):
        result = self.make(LAUNCHER, "--pass-arguments", "--file-modes")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(", arguments after -- passed on, recorded file modes\n", result.stdout)
        profile = mkinstaller.read_profile(self.output)
        self.assertEqual((profile["pass_arguments"], profile["file_modes"]), ("1", "1"))
        check = run("--check", self.output)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertIn("  pass_arguments=1\n  file_modes=1\n", check.stdout)

    def messages(self, *lines):
        """--messages and a new messages file of lines (or of bytes)."""
        path = os.path.join(self.dir, "m%d.txt" % len(os.listdir(self.dir)))
        with open(path, "wb") as f:
            f.write(lines[0] if isinstance(lines[0], bytes) else "\n".join(lines).encode() + b"\n")
        return ["--messages", path]

    def test_messages_become_text_records(self):
        settings = self.messages(
            "# Acme's own texts", "",
            "es.no_find_specified_java = Error: Acme no encontr\u00f3 Java en \u00ab%s\u00bb.\\n",
            "  en.yes=Yep  ", "ja.cancel = \\s\u53d6\u6d88\\s", "es.usage = %s \\\\ 100%% \\n",
            "es.uninstallusage = %s %s")
        result = self.make(LAUNCHER, *settings)
        self.assertEqual(result.returncode, 0, result.stderr)
        texts = {k: v for k, v in mkinstaller.read_profile(self.output).items() if k.startswith("text.")}
        self.assertEqual(texts, {
            "text.es.no_find_specified_java": "Error: Acme no encontr\u00f3 Java en \u00ab%s\u00bb.\n",
            "text.en.yes": "Yep", "text.ja.cancel": " \u53d6\u6d88 ", "text.es.usage": "%s \\ 100%% \n",
            "text.es.uninstallusage": "%s %s"})
        check = run("--check", self.output)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertIn(", its own texts for es.no_find_specified_java en.yes ja.cancel es.usage "
                      "es.uninstallusage\n", check.stdout)
        # A stamped launcher's texts give way to those of the next file.
        stamped = os.path.join(self.dir, "stamped")
        self.assertEqual(run("--launcher", LAUNCHER, "--output", stamped, *settings).returncode, 0)
        self.assertEqual(self.make(stamped, *self.messages("en.no = Nope")).returncode, 0)
        texts = {k: v for k, v in mkinstaller.read_profile(self.output).items() if k.startswith("text.")}
        self.assertEqual(texts, {"text.en.no": "Nope"})
        self.assertEqual(self.make(stamped, "--grace-seconds", "2").returncode, 0)
        self.assertIn("text.en.yes", mkinstaller.read_profile(self.output))

    def test_check_refuses_texts_the_launcher_would(self):
        launcher, offset, size = self.area_of(LAUNCHER)
        profile = mkinstaller.decode_area(launcher[offset:offset + size])
        profile["text.en.no_valid_arg"] = "%d?"
        spoilt = launcher[:offset] + mkinstaller.encode_area(profile, size) + launcher[offset + size:]
        # Without settings the tool takes the launcher as it is; --check reads it.
        self.assertEqual(self.make(self.write_launcher(spoilt)).returncode, 0)
        self.assert_refused(run("--check", self.output),
                            "the profile's text.en.no_valid_arg: en.no_valid_arg has the placeholders "
                            "%d; the launcher's text has %s")

    def write_jar(self, path, *names):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with zipfile.ZipFile(path, "w") as jar:
            for name in names:
                jar.writestr(name, b"\xca\xfe\xba\xbe")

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
                              + main + "\n", check.stdout)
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

    def test_check_finds_the_main_class_and_class_path_in_the_archive(self):
        self.assertEqual(self.make(LAUNCHER, "--main-class", "com.acme.Main",
                                   "--class-path", "lib/acme.jar").returncode, 1)
        self.write_jar(os.path.join(self.payload, "lib", "acme.jar"), "com/acme/Main.class")
        self.assertEqual(self.make(LAUNCHER, "--main-class", "com.acme.Main",
                                   "--class-path", "lib/acme.jar").returncode, 0)
        self.assertEqual(run("--check", self.output).returncode, 0)
        # The same archive behind a launcher that names another class, or a
        # class-path entry it lacks.
        for settings, refusal in (
                (["--main-class", "com.acme.Other", "--class-path", "lib/acme.jar"],
                 "the main class com.acme.Other is not in the archive"),
                (["--main-class", "com.acme.Main", "--class-path", "lib/acme.jar",
                  "--class-path", "lib/gone.jar"],
                 "the class-path entry lib/gone.jar is not in the archive")):
            with self.subTest(settings):
                self.assert_refused(run("--check", self.respliced(settings)), refusal)

    def respliced(self, settings):
        """The installer made last, its launcher (and the launcher entry)
        replaced by the default launcher stamped with settings."""
        stamped = os.path.join(self.dir, "stamped")
        self.assertEqual(run("--launcher", LAUNCHER, "--output", stamped, *settings).returncode, 0)
        with open(stamped, "rb") as f:
            launcher = f.read()
        spliced = os.path.join(self.dir, "spliced")
        with zipfile.ZipFile(self.output) as old, zipfile.ZipFile(spliced + ".zip", "w") as new:
            for info in old.infolist():
                new.writestr(info, launcher if info.filename == "setup" else old.read(info))
        with open(spliced, "wb") as out, open(spliced + ".zip", "rb") as archive:
            out.write(launcher + archive.read())
        return spliced

    def test_list_settings_of_none(self):
        result = self.make(LAUNCHER, "--class-path", "", "--java-options=")
        self.assertEqual(result.returncode, 0, result.stderr)
        profile = mkinstaller.read_profile(self.output, os.path.getsize(LAUNCHER))
        self.assertEqual((profile["class_path"], profile["java_options"]), ("", ""))

    def test_payload_runtime_is_judged_by_the_stamped_profile(self):
        self.make_runtime("lib/libjava.so", "17.0.9")
        self.assert_refused(self.make(LAUNCHER, "--java-min-version", "11", "--java-max-version", "16"),
                            "package/jre is Java 17.0.9 (its release file), outside the launcher's "
                            "range 11 to 16")
        self.assertEqual(self.make(LAUNCHER, "--java-min-version", "17").returncode, 0)

    def test_damaged_area_is_refused(self):
        launcher, offset, size = self.area_of(LAUNCHER)
        self.assertEqual(self.make().returncode, 0)
        with open(self.output, "rb") as f:
            installer = bytearray(f.read())
        spoilt = bytearray(launcher)
        spoilt[offset + 22] ^= 1
        damaged = self.write_launcher(spoilt)
        self.assert_refused(self.make(damaged), "%s: the profile area's checksum is wrong" % damaged)
        installer[offset + 22] ^= 1
        with open(self.output, "wb") as f:
            f.write(installer)
        self.assert_refused(run("--check", self.output), "the profile area's checksum is wrong")

    def write_launcher(self, data):
        path = os.path.join(self.dir, "launcher")
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o755)
        return path

    def test_check_refuses_offsets_from_file_start(self):
        # zip -A rewrites the offsets to count from the file's start; that is
        # readable, but not what this tool makes.
        self.assertEqual(self.make().returncode, 0)
        subprocess.run(["zip", "-qA", self.output], check=True)
        self.assert_refused(run("--check", self.output), "counts offsets from the start of the file")


# The payload of the reproducibility tests: name, executable (None: an empty
# directory).  The many files make the listing orders of two file systems
# differ beyond chance.
REPRO_PAYLOAD = [("quorvel.class", False), ("LICENSE.txt", False), ("package/bin/tool", True),
                 ("package/bin/tool.cfg", False), ("package/empty/", None),
                 ("package/lib/libquorvel.so", False)] + [
                     ("package/many/f%02d" % i, i % 3 == 0) for i in range(24)]
# A file system that lists a directory in another order than the temporary
# directory's: tmpfs lists by creation, newest first; ext4 by a hash of the name.
OTHER_FILE_SYSTEM = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
# Two makings of the same installer, differing in all the tool must not see:
# where the files are, the order they were made in, the umask, their times and
# the time zone (folder, reversed order, umask, file times, TZ).
MAKINGS = [(OTHER_FILE_SYSTEM, False, 0o022, 978307200, "UTC"),               # 2001-01-01
           (None, True, 0o077, 1592179200, "Asia/Tokyo")]                     # 2020-06-15


@unittest.skipUnless(os.path.isfile(LAUNCHER), "SETUP_BINARY names no launcher")
class ReproducibleTest(unittest.TestCase):
    """The same launcher and payload make the same installer, byte for byte."""

    def make_copy(self, folder, reverse, mask, when):
        """A launcher and payload made under the umask mask, in the order
        given, all dated when; returns their paths."""
        top = tempfile.mkdtemp(prefix="repro-", dir=folder)
        self.addCleanup(shutil.rmtree, top)
        payload = os.path.join(top, "deeper", "payload")
        old = os.umask(mask)
        try:
            for name, executable in reversed(REPRO_PAYLOAD) if reverse else REPRO_PAYLOAD:
                path = os.path.join(payload, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                if executable is not None:
                    fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o777 if executable else 0o666)
                    os.write(fd, name.encode() * 50)
                    os.close(fd)
            launcher = os.path.join(top, "setup")
            with open(LAUNCHER, "rb") as src:
                fd = os.open(launcher, os.O_WRONLY | os.O_CREAT, 0o777)
                os.write(fd, src.read())
                os.close(fd)
        finally:
            os.umask(old)
        for at, dirs, files in os.walk(top, topdown=False):
            for f in files + dirs + ["."]:
                os.utime(os.path.join(at, f), (when, when))
        return launcher, payload

    def make(self, folder, reverse, mask, when, tz, epoch):
        """The bytes of the installer made from a fresh copy, and the
        payload's package/many listing."""
        launcher, payload = self.make_copy(folder, reverse, mask, when)
        output = os.path.join(os.path.dirname(payload), "installer")
        env = dict(os.environ, TZ=tz)
        env.pop("SOURCE_DATE_EPOCH", None)
        if epoch is not None:
            env["SOURCE_DATE_EPOCH"] = epoch
        result = subprocess.run([sys.executable, TOOL, "--launcher", launcher, "--payload", payload,
                                 "--output", output], capture_output=True, text=True, env=env,
                                umask=mask)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(output, "rb") as f:
            return f.read(), os.listdir(os.path.join(payload, "package", "many"))

    def test_same_payload_same_installer(self):
        for epoch, date in [(None, (1980, 1, 1, 0, 0, 2)), ("1700000000", (2023, 11, 14, 22, 13, 20))]:
            with self.subTest(epoch=epoch):
                (first, listed), (second, listed_again) = [self.make(*m, epoch) for m in MAKINGS]
                if OTHER_FILE_SYSTEM:
                    self.assertNotEqual(listed, listed_again, "the listing orders should differ")
                self.assertTrue(first == second, "two makings of one installer differ")
                with zipfile.ZipFile(io.BytesIO(first)) as zf:
                    infos = zf.infolist()
                names = [i.filename for i in infos]
                self.assertEqual(names, ["setup"] + sorted(n for n, _ in REPRO_PAYLOAD))
                executable = dict(REPRO_PAYLOAD, setup=True)
                for info in infos:
                    self.assertEqual(info.date_time, date, info.filename)
                    self.assertEqual(info.create_system, 3, info.filename)
                    mode = {None: 0o40755, True: 0o100755, False: 0o100644}[executable[info.filename]]
                    self.assertEqual(oct(info.external_attr >> 16), oct(mode), info.filename)

    def test_entry_time_from_source_date_epoch(self):
        cases = [  # SOURCE_DATE_EPOCH, the entries' time or the refusal
            ("", (1980, 1, 1, 0, 0, 2)),
            ("0", (1980, 1, 1, 0, 0, 2)),                   # before the first time a jar holds
            ("1700000001", (2023, 11, 14, 22, 13, 20)),     # DOS times count two seconds
            ("5000000000", (2099, 12, 31, 23, 59, 58)),     # after the last
            ("yesterday", "SOURCE_DATE_EPOCH 'yesterday' is not a number of seconds since 1970"),
            ("-1", "SOURCE_DATE_EPOCH '-1' is not a number of seconds since 1970"),
        ]
        folder, reverse, mask, when, tz = MAKINGS[1]
        launcher, payload = self.make_copy(folder, reverse, mask, when)
        output = os.path.join(os.path.dirname(payload), "installer")
        for epoch, expected in cases:
            with self.subTest(epoch=epoch):
                result = subprocess.run(
                    [sys.executable, TOOL, "--launcher", launcher, "--payload", payload,
                     "--output", output], capture_output=True, text=True,
                    env=dict(os.environ, TZ=tz, SOURCE_DATE_EPOCH=epoch))
                if isinstance(expected, str):
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertEqual(result.stderr, "mkinstaller: error: %s\n" % expected)
                    self.assertEqual(sorted(os.listdir(os.path.dirname(payload))),
                                     ["installer", "payload"])  # the earlier one, untouched
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                with zipfile.ZipFile(output) as zf:
                    self.assertEqual({i.date_time for i in zf.infolist()}, {expected})


class PlaceholderTest(unittest.TestCase):
    """The tool's side of the launcher's placeholder rule, on the launcher's
    own table of cases (messages/placeholders_test.cc)."""

    def test_each_conversion_as_written(self):
        cases = [  # text, original, the same
            ("Fehler: '%s'.\n", "Error: '%s'.\n", True), ("no placeholders", "none either", True),
            ("%s bytes of %s in %s", "In '%s': %s bytes, %s free", True),
            ("100%% sure: %s", "%s", True), ("%%", "", True), ("%-5d and %.3s", "%-5d or %.3s", True),
            ("%lu %hhx %*d", "%lu %hhx %*d", True),
            ("", "%s", False), ("%s %s", "%s", False), ("%d", "%s", False), ("%s %d", "%d %s", False),
            ("%5s", "%s", False), ("%-s", "%s", False), ("%.2s", "%s", False), ("%ls", "%s", False),
            ("%*s", "%s", False), ("%1$s", "%s", False), ("50% done", "done", False),
            ("100%", "", False), ("%y", "", False), ("%s %", "%s", False), ("%s%%s", "%s%s", False),
            ("%s", "%y", False),
        ]
        for text, original, same in cases:
            with self.subTest(text=text, original=original):
                self.assertEqual(mkinstaller.same_placeholders(text, original), same)


class ProfileCheckTest(unittest.TestCase):
    """The build asks the tool whether a launcher's profile makes sense."""

    def test_check_profile(self):
        cases = [  # the fields, the refusal or None
            (["min=", "max=", "grace=10"], None),
            (["min=11", "max=16", "grace=0"], None),
            (["min=1.8.0_392", "max=9", "grace=3600"], None),
            (["min=17.0.2", "max=17", "grace=5"], None),  # the maximum bounds the parts it names
            (["min=1.x", "max=", "grace=10"], "'1.x' is not a Java version such as 11"),
            (["min=11", "max=17.", "grace=10"], "'17.' is not a Java version"),
            (["min=\u0661\u0661", "max=", "grace=10"], "'\u0661\u0661' is not a Java version"),
            (["min=", "max=17", "grace=10"], "a maximum Java version needs a minimum"),
            (["min=17", "max=11", "grace=10"], "the maximum Java version 11 is below the minimum 17"),
            (["min=17.1", "max=17.0.9", "grace=10"], "the maximum Java version 17.0.9 is below"),
            (["min=11", "max=", "grace=3601"], "the grace period '3601' is not a number of seconds"),
            (["min=11", "max=", "grace=-1"], "the grace period '-1' is not"),
            (["min=11", "max=", "grace="], "the grace period '' is not"),
            (["min=11", "maximum=17", "grace=1"], "unknown profile field maximum"),
            (["min"], "profile field 'min' is not name=value"),
        ]
        for fields, refusal in cases:
            with self.subTest(fields):
                result = run("--check-profile", *fields)
                if refusal:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertIn("mkinstaller: error: " + refusal, result.stderr)
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout + result.stderr, "")

    def configure(self, profile):
        """Configures a project without languages that makes the installer p
        with the profile; returns the result and the tool options recorded
        for it, or None."""
        top = tempfile.mkdtemp(prefix="profile-")
        self.addCleanup(shutil.rmtree, top)
        module = os.path.join(os.path.dirname(TOOL), "..", "cmake", "SelfExtractingInstaller.cmake")
        with open(os.path.join(top, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.16)\nproject(p LANGUAGES NONE)\n"
                    "include(\"%s\")\nadd_self_extracting_installer(p PAYLOAD_DIR payload "
                    "LAUNCHER \"%s\" %s)\n" % (os.path.abspath(module), TOOL, profile))
        build = os.path.join(top, "build")
        result = subprocess.run(["cmake", "-S", top, "-B", build], capture_output=True, text=True)
        try:
            with open(os.path.join(build, "p_profile.txt")) as f:
                return result, f.read()
        except FileNotFoundError:
            return result, None

    def test_the_build_asks_the_tool(self):
        result, options = self.configure("JAVA_MIN_VERSION 17 JAVA_MAX_VERSION 11")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("add_self_extracting_installer(p): the maximum Java version 11 is below "
                      "the minimum 17", " ".join(result.stderr.split()))
        self.assertNotIn("mkinstaller: error:", result.stderr)
        self.assertIsNone(options)

    def test_settings_become_the_tools_options(self):
        result, options = self.configure("JAVA_MIN_VERSION 11 UNINSTALLER GRACE_SECONDS 0")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(options, "--java-min-version;11;--grace-seconds;0;--uninstaller\n")
        result, options = self.configure("QUIET_SILENT off END_WITH_JAVA on REMOVE_LEFTOVERS auto")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(options, "--quiet-silent;off;--end-with-java;on;--remove-leftovers;auto\n")
        result, options = self.configure("FILE_MODES PASS_ARGUMENTS")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(options, "--pass-arguments;--file-modes\n")

    def test_messages_file_from_the_source_directory(self):
        # The tool runs in the binary directory: the option names the file
        # where the product's CMakeLists.txt lies.
        result, options = self.configure("MESSAGES texts/es.txt")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(options, r"^--messages;/.*/profile-[^/;]+/texts/es\.txt\n$")

    def test_names_and_lists_become_the_tools_options(self):
        result, options = self.configure(
            'MAIN_CLASS com.acme.setup.Main CLASS_PATH lib/a.jar lib/b.jar JAVA_OPTIONS -Xmx512m '
            '-Dacme.mode=setup TITLE "Acme Setup" DOWNLOAD_URL https://acme.example/java')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(options, "--main-class;com.acme.setup.Main;--title;Acme Setup;"
                         "--download-url;https://acme.example/java;--class-path=lib/a.jar;"
                         "--class-path=lib/b.jar;--java-options=-Xmx512m;"
                         "--java-options=-Dacme.mode=setup\n")
        # A list keyword alone chooses no elements.
        result, options = self.configure("CLASS_PATH JAVA_OPTIONS")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(options, "--class-path=;--java-options=\n")

    def test_message_switches_become_the_tools_options(self):
        result, options = self.configure("UTF8_OUTPUT off MODERN_TEXTS on")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(options, "--utf8-output;off;--modern-texts;on\n")

    def test_tmpdir_switch_becomes_the_tools_option(self):
        result, options = self.configure("USABLE_TMPDIR off")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(options, "--usable-tmpdir;off\n")

    @unittest.skipUnless(os.path.isfile(LAUNCHER), "SETUP_BINARY names no launcher")
    def test_grace_default_of_the_build(self):
        # Without GRACE_SECONDS the launcher's own value stands: the build's
        # default, which the default area holds.
        result, options = self.configure("JAVA_MIN_VERSION 11")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(options, "--java-min-version;11\n")
        self.assertEqual(mkinstaller.read_profile(LAUNCHER)["grace_seconds"], "10")


def elf_image(is64, big, area, section=mkinstaller.SECTION):
    """A small ELF file of either class and byte order: its header, the area
    as the section named section, the section names and the section
    headers."""
    order = ">" if big else "<"
    names = b"\0" + section + b"\0.shstrtab\0"
    header_size = 64 if is64 else 52
    names_at = header_size + len(area)
    table_at = names_at + len(names)
    entry = struct.Struct(order + ("IIQQQQIIQQ" if is64 else "IIIIIIIIII"))
    sections = [(0,) * 10,
                (1, 1, 3, 0, header_size, len(area), 0, 0, 32, 0),
                (2 + len(section), 3, 0, 0, names_at, len(names), 0, 0, 1, 0)]
    ident = b"\x7fELF" + bytes([2 if is64 else 1, 2 if big else 1, 1]) + bytes(9)
    fields = "HHIQQQIHHHHHH" if is64 else "HHIIIIIHHHHHH"
    header = ident + struct.pack(order + fields, 2, 62, 1, 0, 0, table_at, 0, header_size, 0, 0,
                                 entry.size, len(sections), 2)
    return header + area + names + b"".join(entry.pack(*s) for s in sections)


PROFILE = {"java_min_version": "", "java_max_version": "", "uninstaller": "0",
           "grace_seconds": "10", "java_arch": "s390x"}


class AreaTest(unittest.TestCase):
    """The tool's reading and writing of a launcher's profile area."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="area-")
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, data, name="launcher"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o755)
        return path

    def test_every_class_and_byte_order(self):
        for is64 in (False, True):
            for big in (False, True):
                with self.subTest(is64=is64, big=big):
                    image = elf_image(is64, big, mkinstaller.encode_area(PROFILE, 4096))
                    path = self.write(image)
                    self.assertEqual(mkinstaller.read_profile(path), PROFILE)
                    stamped, profile = mkinstaller.stamped_launcher(
                        path, {"grace_seconds": "3", "java_min_version": "11"})
                    self.assertEqual(profile, dict(PROFILE, grace_seconds="3", java_min_version="11"))
                    # Only the area changed, and it reads back.
                    offset, size = mkinstaller.find_area(image)
                    self.assertEqual((offset, size), (64 if is64 else 52, 4096))
                    self.assertEqual(stamped[:offset], image[:offset])
                    self.assertEqual(stamped[offset + size:], image[offset + size:])
                    self.assertEqual(mkinstaller.decode_area(stamped[offset:offset + size]), profile)

    def test_the_layout(self):
        area = mkinstaller.encode_area({"a": "x\\y\nz", "b": ""}, 64)
        records = b"a=x\\\\y\\nz\nb=\n"
        self.assertEqual(area, b"SETUPPRF" + struct.pack("<III", 1, len(records), zlib.crc32(records))
                         + records + bytes(64 - 20 - len(records)))
        self.assertEqual(mkinstaller.decode_area(area), {"a": "x\\y\nz", "b": ""})

    def test_damaged_areas(self):
        good = mkinstaller.encode_area(PROFILE, 256)

        def flipped(at):
            data = bytearray(good)
            data[at] ^= 1
            return bytes(data)

        def records(text):
            data = text if isinstance(text, bytes) else text.encode()
            return (b"SETUPPRF" + struct.pack("<III", 1, len(data), zlib.crc32(data)) + data
                    + bytes(256 - 20 - len(data)))

        cases = [  # label, area, refusal
            ("magic", flipped(0), "no profile area magic"),
            ("layout", flipped(8), "profile area layout 0, this tool writes 1"),
            ("a record", flipped(25), "checksum is wrong"),
            ("length", flipped(12), "checksum is wrong"),
            ("padding", flipped(255), "bytes behind the profile area's records"),
            ("no newline", records("a=1"), "without its newline"),
            ("NUL", records("a=\0\n"), "with a NUL"),
            ("no =", records("a\n"), "the profile record 'a'"),
            ("upper-case key", records("A=1\n"), "the profile record 'A=1'"),
            ("key twice", records("a=1\na=2\n"), "the profile record 'a=2'"),
            ("unknown escape", records("a=\\t\n"), "escape \\t"),
            ("not UTF-8", records(b"a=\xff\n"), "not UTF-8"),
        ]
        for label, area, refusal in cases:
            with self.subTest(label):
                with self.assertRaisesRegex(mkinstaller.Refused, re.escape(refusal)):
                    mkinstaller.decode_area(area)

    def test_refused_launchers(self):
        area = mkinstaller.encode_area(PROFILE, 256)
        image = elf_image(True, False, area)
        cases = [  # label, file bytes, refusal
            ("not ELF", b"#!/bin/sh\n" + bytes(100), "not an ELF file"),
            ("no area", elf_image(True, False, area, b".data"), "has no profile area"),
            ("section headers beyond the file", image[:-30], "section headers are damaged"),
            ("area too small", elf_image(False, True, area[:10]), "holds no profile area"),
        ]
        for label, data, refusal in cases:
            with self.subTest(label):
                path = self.write(data)
                with self.assertRaisesRegex(mkinstaller.Refused, "^%s: .*%s" % (
                        re.escape(path), re.escape(refusal))):
                    mkinstaller.read_profile(path)

    def test_settings_the_launcher_lacks_or_cannot_hold(self):
        older = dict(PROFILE)
        del older["grace_seconds"]
        path = self.write(elf_image(True, False, mkinstaller.encode_area(older, 256)))
        with self.assertRaisesRegex(mkinstaller.Refused, "has no grace_seconds setting; it is "
                                    "older than this tool"):
            mkinstaller.stamped_launcher(path, {"grace_seconds": "1"})
        with self.assertRaisesRegex(mkinstaller.Refused, "exports no catalog texts; it is older "
                                    "than this tool"):
            mkinstaller.stamped_launcher(path, {"text.": os.devnull})
        small = self.write(elf_image(True, False, mkinstaller.encode_area(PROFILE, 103)), "small")
        with self.assertRaisesRegex(mkinstaller.Refused, "the profile takes 105 bytes; the "
                                    "launcher's area holds 103"):
            mkinstaller.stamped_launcher(small, {"java_min_version": "11"})


if __name__ == "__main__":
    unittest.main()

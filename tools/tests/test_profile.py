#!/usr/bin/env python3
"""Tests of the settings the tool stamps into a launcher's area
(tools/setupkit/profile.py, checks.py) and of the profile check the build
asks for."""

import os
import shutil
import unittest

from support import LAUNCHER, RANGE_LAUNCHER, ToolTest, run, shipped_image

from setupkit.archive import payload_digest
from setupkit.area import decode_area, encode_area, escape, read_profile
from setupkit.checks import check_profile
from setupkit.errors import Refused
from setupkit.payload import collect_payload


class ProfileTest(ToolTest):
    def stamped_records(self, **values):
        """The launcher's records, in their order, with values written."""
        records = read_profile(LAUNCHER)
        records.update(values)
        return records

    def test_settings_are_written_into_the_launchers_area(self):
        result = run("--launcher", LAUNCHER, "--payload", self.payload, "--output", self.output,
                     "--java-min-version", "11", "--grace-seconds", "3")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("launcher: Java 11 and later, installer, 3 s grace", result.stdout)
        _, offset, size = self.area_of(LAUNCHER)
        launcher = shipped_image(LAUNCHER)
        with open(self.output, "rb") as f:
            installer = f.read()
        # The launcher in front is the given one but for its area (and its
        # debug information).
        self.assertEqual(installer[:offset], launcher[:offset])
        self.assertEqual(installer[offset + size:len(launcher)], launcher[offset + size:])
        self.assertNotEqual(installer[offset:offset + size], launcher[offset:offset + size])
        check = run("--check", self.output)
        self.assertEqual(check.returncode, 0, check.stderr)
        digest = payload_digest(collect_payload(self.payload))
        self.assertEqual(check.stdout.splitlines()[1:], [
            "profile: Java 11 and later, installer, 3 s grace, Java architecture %s, switched on: "
            "quiet_silent end_with_java remove_leftovers utf8_output modern_texts modern_discovery "
            "usable_tmpdir windowless_fallback"
            % os.environ["SETUP_JAVA_ARCH"],
            "java: -Djava.class.path=<work dir>:<work dir>/package/PackageFormat.jar -Xmx256m "
            "-Dsetup.installer=<installer file> -Dsetup.cwd=<start dir> quorvel",
            "title: the catalog's, in the user's language",
            "download address: https://www.java.com/download/",
            "payload runtime glibc: none needed"] + [
            "  %s=%s" % (key, escape(value)) for key, value in self.stamped_records(
                java_min_version="11", grace_seconds="3", installer_property="1",
                payload_digest=digest).items()])
        # Without settings the launcher goes in as it is, but for its debug
        # information and the digest.
        self.assertEqual(self.make().returncode, 0)
        with open(self.output, "rb") as f:
            installer = f.read(len(launcher))
        self.assertEqual(installer[:offset] + installer[offset + size:],
                         launcher[:offset] + launcher[offset + size:])
        self.assertEqual(read_profile(self.output, len(launcher)),
                         self.stamped_records(payload_digest=digest))

    @unittest.skipUnless(os.path.isfile(RANGE_LAUNCHER), "SETUP_RANGE_BINARY names no launcher")
    def test_stamping_writes_what_add_setup_launcher_builds(self):
        stamped = os.path.join(self.dir, "stamped")
        result = run("--launcher", LAUNCHER, "--output", stamped, "--java-min-version", "11",
                     "--java-max-version", "16", "--grace-seconds", "0")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "%s: launcher: Java 11 to 16, installer, 0 s grace, "
                         "Java architecture %s, switched on: quiet_silent end_with_java "
                         "remove_leftovers utf8_output modern_texts modern_discovery "
                         "usable_tmpdir windowless_fallback\n"
                         % (stamped, os.environ["SETUP_JAVA_ARCH"]))
        self.assertTrue(os.access(stamped, os.X_OK))
        data, offset, size = self.area_of(stamped)
        range_data, range_offset, range_size = self.area_of(RANGE_LAUNCHER)
        self.assertEqual(data[offset:offset + size], range_data[range_offset:range_offset + range_size])

    def test_stamping_in_place(self):
        launcher = shutil.copy(LAUNCHER, os.path.join(self.dir, "launcher"))
        result = run("--launcher", launcher, "--output", launcher, "--uninstaller")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_profile(launcher)["uninstaller"], "1")
        self.assertEqual(sorted(os.listdir(self.dir)), ["launcher", "payload"])
        self.assert_refused(self.make(launcher), "no quorvel_uninstall.class at the payload's root")

    def test_refused_settings(self):
        # Each refusal once: the rules' own cases are in tests/rules/cases.tsv.
        cases = [  # settings, refusal
            (["--java-max-version", "16"], "a maximum Java version needs a minimum"),
            (["--java-min-version", "17", "--java-max-version", "11"],
             "the maximum Java version 11 is below the minimum 17"),
            (["--java-min-version", "eleven"], "'eleven' is not a Java version"),
            # Regression: a value with a newline or another control
            # character split the refusal over lines.
            (["--java-min-version", "1\n2"], "'1\\n2' is not a Java version"),
            (["--grace-seconds", "1\r"], "the grace period '1\\r' is not"),
            (["--quiet-silent", "o\x1b[2Jn"], "the quiet_silent setting 'o\\x1b[2Jn' is not"),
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
            (["--class-path", "/opt/acme.jar"], "the class-path entry '/opt/acme.jar' is empty or "
             "absolute; entries lie inside the payload"),
            (["--class-path", "lib/../../x.jar"], "the class-path entry 'lib/../../x.jar' has a '.', "
             "'..' or empty path component"),
            (["--class-path", "a.jar:b.jar"], "holds ':', the class path's separator"),
            # Regression: 4,000 short entries under a deep temporary
            # directory made java's exec fail (E2BIG) in every run.
            (["--class-path=c%d" % i for i in range(4000)],
             "the class path of 4000 entries may not fit the 131072 bytes"),
            # Java 8 reads no argument file.
            (["--java-min-version", "1.8"] + ["--class-path=c%d" % i for i in range(4000)],
             "the class path of 4000 entries may not fit the 131072 bytes"),
            (["--class-path", "lib/"], "the class-path entry 'lib/' has a '.', '..' or empty"),
            (["--java-options=Xmx512m"], "the Java option 'Xmx512m' does not begin with '-'"),
            (["--java-options=-jar"], "the Java option '-jar' would change the class path or what "
             "java starts"),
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
        profile = decode_area(launcher[offset:offset + size])
        for flag in ("pass_arguments", "file_modes"):
            with self.subTest(flag):
                area = encode_area(dict(profile, **{flag: "yes"}), size)
                spoilt = self.write_launcher(launcher[:offset] + area + launcher[offset + size:])
                self.assert_refused(self.make(spoilt, "--grace-seconds", "1"),
                                    "the %s setting 'yes' is neither 0 nor 1" % flag)

    def test_flags_are_written_and_shown(self):
        result = self.make(LAUNCHER, "--pass-arguments", "--file-modes")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(", arguments after -- passed on, recorded file modes\n", result.stdout)
        profile = read_profile(self.output)
        self.assertEqual((profile["pass_arguments"], profile["file_modes"]), ("1", "1"))
        check = run("--check", self.output)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertIn("  pass_arguments=1\n  file_modes=1\n", check.stdout)

    def test_list_settings_of_none(self):
        result = self.make(LAUNCHER, "--class-path", "", "--java-options=")
        self.assertEqual(result.returncode, 0, result.stderr)
        profile = read_profile(self.output, len(shipped_image(LAUNCHER)))
        self.assertEqual((profile["class_path"], profile["java_options"]), ("", ""))


class ProfileCheckTest(unittest.TestCase):
    """The build asks the tool whether a launcher's profile makes sense."""

    def test_check_profile(self):
        # Each refusal once: the rule's own cases are in tests/rules/cases.tsv.
        cases = [  # the fields, the refusal or None
            (["min=", "max=", "grace=10"], None),
            (["min=11", "max=16", "grace=0"], None),
            (["min=1.8.0_392", "max=9", "grace=3600"], None),
            (["min=17.0.2", "max=17", "grace=5"], None),  # the maximum bounds the parts it names
            (["min=1.x", "max=", "grace=10"], "'1.x' is not a Java version such as 11"),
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

    def test_long_class_path_from_java_9_on(self):
        # The launcher passes it to Java 9 or later in an argument file; a
        # module path stays one argument.
        entries = "\n".join("c%d" % i for i in range(4000))
        check_profile({"java_min_version": "9", "class_path": entries})
        with self.assertRaisesRegex(Refused, "the module path of 4000 entries may not fit"):
            check_profile({"java_min_version": "9", "class_path": "", "module_path": entries,
                           "main_module": "a/a.Main"})


if __name__ == "__main__":
    unittest.main()

"""Profiles stamped by the installer tool on the default setup: a version
range from 11 to 16 with no grace period, the uninstaller, and a product's
own names (main class, class path, Java options, title, download address);
and profile areas that are damaged, or that hold what the launcher cannot
use."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from launchlib import (JAVA_ARCH, JAVA_USAGE, PAYLOAD, SETUP, SOURCE, SandboxedTest, base_env,
                       launch, lock_file, make_runtime, parallel, run, stamp_launcher,
                       usage_pattern, usage_text, wait_for, zip_bytes)

from test_locale import installed_locales

sys.path.insert(0, os.path.join(SOURCE, "tools"))
import setupkit  # noqa: E402

RANGE_USAGE = usage_pattern("messages_modern_no_find_java_range_usage", "11", "16", None, "setup")

UNINSTALL_USAGE = usage_text("messages_uninstallusage", "setup", "1.4.1")

CORRUPTED = "Error: The '{}' file appears to be corrupted.\n"

# A product's own Spanish text, as its messages file holds it and as the
# launcher shows it, the placeholder filled.
SPANISH_TEXT = "es.no_find_specified_java = Error: Acme no encontr\u00f3 Java en \u00ab%s\u00bb.\\n\n"
SPANISH_SHOWN = "Error: Acme no encontr\u00f3 Java en \u00ab{}\u00bb.\n"

RANGE = UNINSTALL = TEXTS = PRODUCT = None  # the stamped launchers, made once for the module
STAMPED = None

# The product's names, as its launcher is stamped with them.
MAIN = "com.acme.setup.Main"
MAIN_FILE = "com/acme/setup/Main.class"
TITLE = "Acme Setup"
DOWNLOAD = "https://acme.example/java"
PRODUCT_SETTINGS = ["--main-class", MAIN, "--class-path", "lib/acme.jar", "--class-path", "classes",
                    "--java-options=-Xmx512m", "--java-options=-Dacme.mode=setup",
                    "--title", TITLE, "--download-url", DOWNLOAD, "--grace-seconds", "0"]
CLASS_BYTES = PAYLOAD["quorvel.class"]
NO_FILES = "Error: There are no files requiring installation.\n"
NO_JAVA = "Error: Could not find the required version of the Java(TM) 2 Runtime Environment.\n"


def setUpModule():
    global RANGE, UNINSTALL, TEXTS, PRODUCT, STAMPED
    STAMPED = tempfile.mkdtemp(prefix="stamped-")
    RANGE = stamp("setup-range", "--java-min-version", "11", "--java-max-version", "16",
                  "--grace-seconds", "0")
    UNINSTALL = stamp("setup-uninstall", "--uninstaller")
    messages = os.path.join(STAMPED, "messages.txt")
    with open(messages, "w", encoding="utf-8") as f:
        f.write("# The product's own texts.\n" + SPANISH_TEXT)
    TEXTS = stamp("setup-texts", "--messages", messages)
    PRODUCT = stamp("setup-product", *PRODUCT_SETTINGS)


def tearDownModule():
    shutil.rmtree(STAMPED)


def stamp(name, *settings):
    """The default setup with settings written into its area by the tool."""
    return stamp_launcher(os.path.join(STAMPED, name), *settings)


def not_found_in(directory):
    return ("Error: Could not find the required version of the Java(TM) 2 Runtime "
            "Environment in '%s'.\n" % directory)


def refused_in(directory, version):
    """The refusal in the reviewed texts, which a launcher with a range shows."""
    return "Error: The Java in '%s' is version %s, which this application cannot use.\n" % (
        directory, version)


class Profiles(SandboxedTest):
    """Launches of the default setup with a profile stamped onto it."""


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
                    # Refused with the version it reports, never replaced.
                    self.assertEqual(result.status, 1)
                    refused = refused_in(jre, version)
                    self.assertTrue(result.err.startswith(refused), result.err)
                    self.assertRegex(result.err[len(refused):], "^" + RANGE_USAGE.pattern + "$")

    def test_jlink_layout_only_with_a_range(self):
        cases = [  # launcher, version, runtime directory, libjava.so under, named, accepted
            (RANGE, "11.0.2", "jre", "lib", "jre", True),
            (RANGE, "11.0.2", "kit/jre", "lib", "kit", True),
            (RANGE, "11.0.2", "jre", "lib/" + JAVA_ARCH, "jre", True),
            (SETUP, "1.5.0", "jre", "lib", "jre", False),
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
                                         (SETUP, "1.5.0", "hrtimer_nanosleep")):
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


class ProductTexts(Profiles):
    def test_a_spanish_text_replaced_and_the_english_one_kept(self):
        spanish = "es_ES.ISO-8859-1"
        if "es_es.iso88591" not in installed_locales():
            self.skipTest(f"locale {spanish} is not installed")
        sb = self.sandbox()
        exe = self.installer(sb, TEXTS)
        os.mkdir(sb.path("empty"))
        cases = [  # locale, its code set, the first line of the refusal
            (spanish, "latin-1", SPANISH_SHOWN.format(sb.path("empty"))),
            ("C", "ascii", not_found_in(sb.path("empty"))),
        ]
        for locale, codec, first in cases:
            with self.subTest(locale):
                result = run(exe, ["-console", "-javahome", "empty", "-tmpdir", sb.tmp], sb,
                             env=base_env(sb, LC_ALL=locale))
                self.assertEqual(result.status, 1)
                self.assertEqual(result.raw_err.split(b"\n")[0] + b"\n", first.encode(codec))
                self.assertFalse(sb.java_started())


def jar(*names):
    """A jar holding a class file under each name."""
    return zip_bytes({name: CLASS_BYTES for name in names})


def product_payload(**extra):
    """The product's payload: its main class in its jar, the classic package
    archive beside it, and extra entries."""
    return {"lib/acme.jar": jar(MAIN_FILE), "package/PackageFormat.jar": PAYLOAD[
        "package/PackageFormat.jar"], **extra}


class ProductNames(Profiles):
    def console_run(self, launcher, entries, *args):
        """A console run of launcher's installer of entries: the result, the
        java command line after the runtime's path, the work directory, the
        installer file and the temporary directory."""
        sb = self.sandbox()
        jre = make_runtime(sb.path("jre"), sb.record)
        exe = self.installer(sb, launcher, entries)
        result = run(exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp, *args], sb)
        argv = sb.recorded("args")
        workdir = sb.recorded("cwd")
        return result, argv and argv[1:], workdir and workdir[0], exe, sb.tmp

    def test_java_gets_the_products_names_and_the_installer_file(self):
        cases = [  # launcher, payload, class path after the work directory, options, main class
            (PRODUCT, product_payload(), ["lib/acme.jar", "classes"],
             ["-Xmx512m", "-Dacme.mode=setup"], MAIN),
            (stamp("setup-no-options", "--java-options=", "--class-path", ""), PAYLOAD, [], [],
             "quorvel"),
        ]
        for launcher, entries, path, options, main in cases:
            with self.subTest(os.path.basename(launcher)):
                result, argv, w, exe, tmp = self.console_run(launcher, entries)
                self.assertEqual((result.status, result.err), (0, ""))
                self.assertEqual(argv, [
                    "-Djava.awt.headless=true", f"-Djava.io.tmpdir={w}", f"-Dtemp.dir={tmp}",
                    "-Djava.class.path=" + ":".join([w] + [f"{w}/{e}" for e in path]),
                    "-Djava.endorsed.dirs=", *options, f"-Dsetup.installer={exe}",
                    f"-Dsetup.cwd={os.path.dirname(tmp)}", main,
                    "-nodisplay"])

    def test_the_default_passes_no_installer_file(self):
        result, argv, _, _, _ = self.console_run(SETUP, PAYLOAD)
        self.assertEqual(result.status, 0, result.err)
        self.assertEqual([a for a in argv if a.startswith("-Dsetup.")], [])
        self.assertEqual(argv[argv.index("-Djava.endorsed.dirs="):],
                         ["-Djava.endorsed.dirs=", "-Xmx256m", "quorvel", "-nodisplay"])

    def test_where_the_main_class_may_lie(self):
        cases = [  # label, payload, started
            ("in a class-path jar", {"lib/acme.jar": jar(MAIN_FILE)}, True),
            ("below the work directory", {MAIN_FILE: CLASS_BYTES}, True),
            ("in a class-path directory", {"classes/" + MAIN_FILE: CLASS_BYTES}, True),
            ("nowhere", {"lib/other/notes.txt": b"notes\n"}, False),
            ("in a jar not on the class path", {"package/acme.jar": jar(MAIN_FILE)}, False),
        ]
        for label, entries, started in cases:
            with self.subTest(label):
                result, argv, _, _, _ = self.console_run(PRODUCT, entries)
                if started:
                    self.assertEqual((result.status, result.err), (0, ""))
                    self.assertEqual(argv[-2:], [MAIN, "-nodisplay"])
                else:
                    self.assertEqual((result.status, result.err), (1, NO_FILES))
                    self.assertIsNone(argv)

    def test_the_no_java_usage_names_the_products_address(self):
        for launcher, address in ((PRODUCT, re.escape(DOWNLOAD)), (SETUP, None)):
            with self.subTest(os.path.basename(launcher)):
                sb = self.sandbox()
                exe = self.installer(sb, launcher, product_payload())
                result = run(exe, ["-console", "-tmpdir", sb.tmp], sb)
                self.assertEqual(result.status, 1)
                self.assertTrue(result.err.startswith(NO_JAVA), result.err)
                usage = usage_pattern("messages_no_find_java_usage", "1.4.1",
                                      DOWNLOAD if address else None, "setup")
                self.assertRegex(result.err[len(NO_JAVA):], "^" + usage.pattern + "$")

    def test_the_windows_bear_the_products_title(self):
        # With no Java the launcher shows two error boxes, the second the
        # usage text with the product's download address; each waits for OK.
        sb = self.sandbox()
        display = sb.display()
        exe = self.installer(sb, PRODUCT, product_payload())
        proc = launch(exe, ["-tmpdir", sb.tmp], sb, env=base_env(sb, DISPLAY=display))
        xdotool = lambda *a: subprocess.run(  # noqa: E731
            ["xdotool", *a], env={"DISPLAY": display, "PATH": "/usr/bin:/bin"},
            capture_output=True, text=True).stdout.split()
        shown = []
        for _ in range(2):
            boxes = []
            self.assertTrue(wait_for(lambda: boxes.extend(
                xdotool("search", "--onlyvisible", "--classname", "^Error_popup$")) or boxes,
                timeout=60))
            shown.append(" ".join(xdotool("getwindowname", boxes[0])))
            xdotool("windowfocus", "--sync", boxes[0], "key", "Return")
            self.assertTrue(wait_for(lambda: boxes[0] not in xdotool(
                "search", "--onlyvisible", "--classname", "^Error_popup$"), timeout=60))
        self.assertEqual(shown, [TITLE, TITLE])
        result = proc.finish(timeout=60)
        self.assertEqual((result.status, result.err), (1, ""))

    def test_an_uninstaller_of_its_own_main_class(self):
        launcher = stamp("setup-own-uninstall", "--uninstaller", "--main-class", "com.acme.Uninstall")
        sb = self.sandbox()
        result = run(self.installer(sb, launcher), ["-help"], sb)
        self.assertEqual((result.status, result.out, result.err), (0, "", UNINSTALL_USAGE))
        result, argv, _, _, _ = self.console_run(launcher, {"com/acme/Uninstall.class": CLASS_BYTES})
        self.assertEqual((result.status, result.err), (0, ""))
        self.assertEqual(argv[-2:], ["com.acme.Uninstall", "-nodisplay"])


def spoilt(launcher, change):
    """The launcher's bytes with change(bytearray, area offset, area size)
    applied."""
    with open(launcher, "rb") as f:
        data = bytearray(f.read())
    offset, size = setupkit.find_area(bytes(data))
    change(data, offset, size)
    return bytes(data)


def flip(at):
    """A change that flips one byte of the area, at offset at (negative: from
    its end)."""
    def change(data, offset, size):
        data[offset + at % size] ^= 0x01
    return change


def rewritten(**records):
    """A change that writes a sound area (right checksum) whose records the
    tool would refuse: the default ones with records changed (None drops
    one)."""
    def change(data, offset, size):
        profile = setupkit.decode_area(bytes(data[offset:offset + size]))
        profile.update(records)
        profile = {k: v for k, v in profile.items() if v is not None}
        data[offset:offset + size] = setupkit.encode_area(profile, size)
    return change


class DamagedArea(Profiles):
    def test_an_area_not_to_trust_is_a_damaged_installer(self):
        cases = [  # label, change
            ("magic", flip(0)),
            ("layout version", flip(8)),
            ("record length", flip(12)),
            ("checksum", flip(16)),
            ("a record", flip(21)),
            ("padding at the end", flip(-1)),
            ("maximum below the minimum", rewritten(java_min_version="17", java_max_version="11")),
            ("maximum without a minimum", rewritten(java_max_version="16")),
            ("a minimum that names no version", rewritten(java_min_version="x")),
            ("another architecture", rewritten(java_arch="sparc" if JAVA_ARCH != "sparc" else "arm")),
            ("an unknown setting", rewritten(colour="blue")),
            ("a setting missing", rewritten(grace_seconds=None)),
            ("uninstaller neither 0 nor 1", rewritten(uninstaller="yes")),
            ("grace period beyond an hour", rewritten(grace_seconds="3601")),
            ("a text with another placeholder", rewritten(**{"text.es.no_valid_arg": "%d\n"})),
            ("a text of no catalog key", rewritten(**{"text.es.no_such_text": "x"})),
            ("a main class that is no binary name", rewritten(main_class="com..Main")),
            ("a class path leaving the payload", rewritten(class_path="../lib/acme.jar")),
            ("a Java option without -", rewritten(java_options="Xmx256m")),
            ("a title of two lines", rewritten(title="Acme\nSetup")),
            ("no download address", rewritten(download_url="")),
            ("installer property neither 0 nor 1", rewritten(installer_property="yes")),
        ]
        for label, change in cases:
            with self.subTest(label):
                sb = self.sandbox()
                launcher = sb.path("launcher")
                with open(launcher, "wb") as f:
                    f.write(spoilt(SETUP, change))
                exe = self.installer(sb, launcher)
                jre = make_runtime(sb.path("jre"), sb.record)
                result = run(exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], sb)
                self.assertEqual((result.status, result.out, result.err),
                                 (1, "", CORRUPTED.format(exe)))
                self.assertFalse(sb.java_started())
                self.assertEqual(os.listdir(sb.tmp), [])
                self.assertFalse(os.path.exists(lock_file(exe)))

    def test_the_default_area_runs_as_before(self):
        # The same bytes rewritten by the tool's encoder run as the default.
        sb = self.sandbox()
        launcher = sb.path("launcher")
        with open(launcher, "wb") as f:
            f.write(spoilt(SETUP, rewritten()))
        with open(SETUP, "rb") as f:
            self.assertEqual(spoilt(launcher, lambda *_: None), f.read())
        jre = make_runtime(sb.path("jre"), sb.record)
        result = run(self.installer(sb, launcher), ["-console", "-javahome", jre, "-tmpdir", sb.tmp], sb)
        self.assertEqual((result.status, result.err), (0, ""))
        self.assertTrue(sb.java_started())


if __name__ == "__main__":
    unittest.main()

"""-help in the locales the catalog serves: the usage text in the locale's
own bytes, exit status 0. A refused temporary directory says why in each of
them."""

import os
import shutil
import subprocess
import tempfile
import unittest

from launchlib import (SETUP, USAGE, Sandbox, make_installer, remove_lock_file, run, stamp_launcher,
                       usage_text)

JAPANESE_USAGE = usage_text("messages_ja_installusage", "setup")

SPANISH_OPTIONS = ["    -console", "    -silent <archivo de estato>", "    -savestate <archivo de estato>",
                   "    -javahome <carpeta instalación de Java(TM)>", "    -tmpdir <carpeta temporal>",
                   "    -id", "    -h", "    -help"]


def installed_locales():
    out = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return {name.lower().replace("-", "") for name in out}


def installer_in(test, name, launcher=SETUP):
    """A fresh installer of launcher, its sandbox and an environment with the
    locale name; the test is skipped when the locale is not installed."""
    if name != "C" and name.lower().replace("-", "") not in installed_locales():
        test.skipTest(f"locale {name} is not installed")
    sb = Sandbox()
    test.addCleanup(sb.close)
    exe = make_installer(sb.path("inst"), launcher=launcher)
    test.addCleanup(remove_lock_file, exe)
    return sb, exe, {"PATH": sb.nopath, "LANG": name}


class HelpInLocales(unittest.TestCase):
    def help_in(self, name):
        sb, exe, env = installer_in(self, name)
        result = run(exe, ["-help"], sb, env=env)
        self.assertEqual(result.status, 0)
        self.assertEqual(result.out, "")
        return result.raw_err

    def test_c(self):
        self.assertEqual(self.help_in("C"), USAGE.encode("ascii"))

    def test_japanese_euc(self):
        self.assertEqual(self.help_in("ja_JP.eucJP"), JAPANESE_USAGE.encode("euc_jp"))

    def test_spanish_latin1(self):
        raw = self.help_in("es_ES.ISO-8859-1")
        # Latin-1 bytes, not UTF-8: "ó" is the single byte 0xF3.
        self.assertIn(b"instalaci\xf3n", raw)
        self.assertNotIn(b"\xc3", raw)
        lines = raw.decode("latin-1").splitlines()
        self.assertEqual(lines[:2], ["Tratamiento: 'setup' [-opciones]", "donde opciones incluyen:"])
        self.assertEqual([l for l in lines if l.startswith("    -")], SPANISH_OPTIONS)
        self.assertIn("        print WizardID value to standard output", lines)
        self.assertEqual(lines[-1], "        imprimir esta mensaje")
        self.assertTrue(raw.endswith(b"\n"))


class UnsafeTemporaryDirectoryInLocales(unittest.TestCase):
    """The first line of the refusal of a shared directory without the
    sticky bit, in the locale's own bytes."""

    CASES = [
        ("C", "ascii", "Error: '{}' is not a safe temporary directory: another user owns it, "
         "or others may write to it without the sticky bit.\n"),
        ("es_ES.ISO-8859-1", "latin-1", "Error: \u00ab{}\u00bb no es una carpeta temporal segura: "
         "pertenece a otro usuario, o otros pueden escribir en ella sin el bit sticky.\n"),
        ("ja_JP.eucJP", "euc_jp", "Error: '{}' \u306f\u5b89\u5168\u306a\u4e00\u6642"
         "\u30c7\u30a3\u30ec\u30af\u30c8\u30ea\u3067\u306f\u3042\u308a\u307e\u305b\u3093\u3002"
         "\u5225\u306e\u30e6\u30fc\u30b6\u30fc\u304c\u6240\u6709\u3057\u3066\u3044\u308b\u304b"
         "\u3001\u30b9\u30c6\u30a3\u30c3\u30ad\u30fc\u30d3\u30c3\u30c8\u306a\u3057\u3067"
         "\u4ed6\u306e\u30e6\u30fc\u30b6\u30fc\u3082\u66f8\u304d\u8fbc\u3081\u307e\u3059\u3002\n"),
    ]

    def test_each_language(self):
        for name, codec, text in self.CASES:
            with self.subTest(name):
                sb, exe, env = installer_in(self, name)
                shared = sb.path("shared")
                os.mkdir(shared)
                os.chmod(shared, 0o777)
                result = run(exe, ["-console", "-tmpdir", shared], sb, env=env)
                self.assertEqual(result.status, 1)
                first = result.raw_err[:result.raw_err.index(b"\n") + 1]
                self.assertEqual(first, text.format(shared).encode(codec))


class ProductTextsInLocales(unittest.TestCase):
    """A product's text with a character the locale's code set lacks shows
    the rest of it, that character as "?"."""

    TEXTS = [  # locale, codec, language, text (UTF-8), as shown
        ("C", "ascii", "en", "Error: \u2018%s\u2019 isn\u2019t an option.", "Error: ?{}? isn?t an option."),
        ("es_ES.ISO-8859-1", "latin-1", "es", "\u2717 Error: \u00ab%s\u00bb no es una opci\u00f3n.",
         "? Error: \u00ab{}\u00bb no es una opci\u00f3n."),
        ("ja_JP.eucJP", "euc_jp", "ja", "\U0001f6ab \u30a8\u30e9\u30fc: '%s'",
         "? \u30a8\u30e9\u30fc: '{}'"),
    ]

    def test_each_language(self):
        stamped = tempfile.mkdtemp(prefix="stamped-")
        self.addCleanup(shutil.rmtree, stamped)
        messages = os.path.join(stamped, "messages.txt")
        with open(messages, "w", encoding="utf-8") as f:
            f.writelines(f"{language}.no_valid_arg = {text}\\n\n" for _, _, language, text, _ in self.TEXTS)
        launcher = stamp_launcher(os.path.join(stamped, "setup"), "--messages", messages)
        for name, codec, _, _, shown in self.TEXTS:
            with self.subTest(name):
                sb, exe, env = installer_in(self, name, launcher)
                result = run(exe, ["-bogus"], sb, env=env)
                self.assertEqual(result.status, 1)
                first = result.raw_err[:result.raw_err.index(b"\n") + 1]
                self.assertEqual(first, (shown.format("-bogus") + "\n").encode(codec))


if __name__ == "__main__":
    unittest.main()

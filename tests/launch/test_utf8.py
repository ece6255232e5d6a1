"""The user's language in the user's code set: a launcher whose profile has a
version range keeps a UTF-8 locale and writes its texts in UTF-8, with the
reviewed Spanish and Japanese texts; the default setup, or a range with the
switches off, keeps the base locale's code set and the catalog's texts."""

import os
import shutil
import tempfile
import unittest

from launchlib import SETUP, make_runtime, range_usage, run, stamp_launcher, usage_text
from test_locale import installer_in


STAMPED = None
LAUNCHERS = {}  # name: the default setup with these settings stamped by the tool
SETTINGS = {
    "default": [],
    "range": ["--java-min-version", "11"],
    "range-off": ["--java-min-version", "11", "--utf8-output", "off", "--modern-texts", "off"],
    "range-utf8-only": ["--java-min-version", "11", "--modern-texts", "off"],
    "classic-on": ["--utf8-output", "on", "--modern-texts", "on"],
}

MODERN_ES = range_usage("es")
MODERN_JA = range_usage("ja")
CLASSIC_ES_FIRST = "Tratamiento: 'setup' [-opciones]\n"
CLASSIC_JA = usage_text("messages_ja_installusage", "setup")
ENGLISH_RANGE = range_usage()

# A full console run's progress lines, in the reviewed texts.
MODERN_STATUS_ES = ("Comprobando el espacio disponible en el disco...\n"
                    "Comprobando Java...\n"
                    "Extrayendo los archivos de instalación...\n"
                    "Iniciando Java...\n"
                    "Eliminando los archivos temporales...\n")
MODERN_STATUS_JA = ("ディスクの空き容量を確認しています...\n"
                    "Java を確認しています...\n"
                    "インストールファイルを展開しています...\n"
                    "Java を起動しています...\n"
                    "一時ファイルを削除しています...\n")


def setUpModule():
    global STAMPED
    STAMPED = tempfile.mkdtemp(prefix="stamped-utf8-")
    for name, settings in SETTINGS.items():
        path = os.path.join(STAMPED, name)
        if settings:
            stamp_launcher(path, *settings)
        else:
            shutil.copyfile(SETUP, path)
        LAUNCHERS[name] = path


def tearDownModule():
    shutil.rmtree(STAMPED)


class HelpInUtf8Locales(unittest.TestCase):
    # launcher, locale, the bytes -help writes
    CASES = [
        ("range", "es_ES.UTF-8", MODERN_ES.encode("utf-8")),
        ("range", "ja_JP.UTF-8", MODERN_JA.encode("utf-8")),
        ("range", "en_US.UTF-8", ENGLISH_RANGE.encode("ascii")),
        ("range", "C.UTF-8", ENGLISH_RANGE.encode("ascii")),
        # Without the UTF-8 locale the reviewed texts come in the base
        # locale's code set.
        ("range", "ja_JP.eucJP", MODERN_JA.encode("euc_jp")),
        ("range", "es_ES.ISO-8859-1", MODERN_ES.encode("latin-1")),
        ("classic-on", "ja_JP.UTF-8",
         usage_text("messages_modern_ja_installusage", "setup", "1.4.1").encode("utf-8")),
        ("default", "ja_JP.UTF-8", CLASSIC_JA.encode("euc_jp")),
        ("range-off", "ja_JP.UTF-8", CLASSIC_JA.encode("euc_jp")),
    ]

    def help_in(self, launcher, locale):
        sb, exe, env = installer_in(self, locale, LAUNCHERS[launcher])
        result = run(exe, ["-help"], sb, env=env)
        self.assertEqual(result.status, 0, result.raw_err)
        # A launcher with a range writes its help on standard output.
        if "--java-min-version" in SETTINGS[launcher]:
            self.assertEqual(result.err, "")
            return result.out.encode("latin-1")
        self.assertEqual(result.out, "")
        return result.raw_err

    def test_usage_bytes(self):
        for launcher, locale, expected in self.CASES:
            with self.subTest(launcher=launcher, locale=locale):
                self.assertEqual(self.help_in(launcher, locale), expected)

    def test_spanish_of_the_catalog_in_utf8_or_latin1(self):
        cases = [  # launcher, codec of the bytes
            ("range-utf8-only", "utf-8"),
            ("default", "latin-1"),
            ("range-off", "latin-1"),
        ]
        for launcher, codec in cases:
            with self.subTest(launcher):
                raw = self.help_in(launcher, "es_ES.UTF-8")
                self.assertTrue(raw.startswith(CLASSIC_ES_FIRST.encode("ascii")))
                self.assertIn("imprimir esta mensaje".encode(codec), raw)
                self.assertIn("aplicación".encode(codec), raw)


class StatusInUtf8Locales(unittest.TestCase):
    """A whole console run of the range launcher: every progress line in the
    reviewed texts, as valid UTF-8."""

    def test_progress_lines(self):
        for locale, expected in [("es_ES.UTF-8", MODERN_STATUS_ES),
                                 ("ja_JP.UTF-8", MODERN_STATUS_JA)]:
            with self.subTest(locale):
                sb, exe, env = installer_in(self, locale, LAUNCHERS["range"])
                jre = make_runtime(sb.path("jre"), sb.record, version="11.0.2")
                result = run(exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], sb, env=env)
                self.assertEqual(result.status, 0, result.err)
                self.assertEqual(result.out.encode("latin-1"), expected.encode("utf-8"))

    def test_an_error_and_its_usage(self):
        sb, exe, env = installer_in(self, "ja_JP.UTF-8", LAUNCHERS["range"])
        result = run(exe, ["-console", "-bogus"], sb, env=env)
        self.assertEqual(result.status, 1)
        text = result.raw_err.decode("utf-8")
        self.assertTrue(text.startswith("エラー: '-bogus' は有効な引数ではありません。\n"), text)
        self.assertTrue(text.endswith(MODERN_JA), text)


if __name__ == "__main__":
    unittest.main()

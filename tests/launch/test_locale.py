"""-help in the locales the catalog serves: the usage text in the locale's
own bytes, exit status 0."""

import subprocess
import unittest

from launchlib import USAGE, Sandbox, make_installer, remove_lock_file, run, usage_text

JAPANESE_USAGE = usage_text("messages_ja_installusage", "setup")

SPANISH_OPTIONS = ["    -console", "    -silent <archivo de estato>", "    -savestate <archivo de estato>",
                   "    -javahome <carpeta instalación de Java(TM)>", "    -tmpdir <carpeta temporal>",
                   "    -id", "    -h", "    -help"]


def installed_locales():
    out = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return {name.lower().replace("-", "") for name in out}


class HelpInLocales(unittest.TestCase):
    def help_in(self, name):
        if name != "C" and name.lower().replace("-", "") not in installed_locales():
            self.skipTest(f"locale {name} is not installed")
        sb = Sandbox()
        self.addCleanup(sb.close)
        exe = make_installer(sb.path("inst"))
        self.addCleanup(remove_lock_file, exe)
        env = {"PATH": sb.nopath, "LANG": name}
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


if __name__ == "__main__":
    unittest.main()

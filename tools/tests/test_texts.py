#!/usr/bin/env python3
"""Tests of a product's texts (tools/setupkit/texts.py): a messages file
becomes text records, and the check refuses texts the launcher would."""

import os
import unittest

from support import LAUNCHER, ToolTest, run

from setupkit.area import decode_area, encode_area, read_profile


class TextsTest(ToolTest):
    def test_messages_become_text_records(self):
        settings = self.messages(
            "# Acme's own texts", "",
            "es.no_find_specified_java = Error: Acme no encontr\u00f3 Java en \u00ab%s\u00bb.\\n",
            "  en.yes=Yep  ", "ja.cancel = \\s\u53d6\u6d88\\s", "es.usage = %s \\\\ 100%% \\n",
            "es.uninstallusage = %s %s")
        result = self.make(LAUNCHER, *settings)
        self.assertEqual(result.returncode, 0, result.stderr)
        texts = {k: v for k, v in read_profile(self.output).items() if k.startswith("text.")}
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
        texts = {k: v for k, v in read_profile(self.output).items() if k.startswith("text.")}
        self.assertEqual(texts, {"text.en.no": "Nope"})
        self.assertEqual(self.make(stamped, "--grace-seconds", "2").returncode, 0)
        self.assertIn("text.en.yes", read_profile(self.output))

    def test_check_refuses_texts_the_launcher_would(self):
        launcher, offset, size = self.area_of(LAUNCHER)
        profile = decode_area(launcher[offset:offset + size])
        profile["text.en.no_valid_arg"] = "%d?"
        spoilt = launcher[:offset] + encode_area(profile, size) + launcher[offset + size:]
        # Without settings the tool takes the launcher as it is; --check reads it.
        self.assertEqual(self.make(self.write_launcher(spoilt)).returncode, 0)
        self.assert_refused(run("--check", self.output),
                            "the profile's text.en.no_valid_arg: en.no_valid_arg has the placeholders "
                            "%d; the launcher's text has %s")

    def test_check_refuses_keys_that_name_another_entry(self):
        # The launcher takes the same keys: messages/catalog_test.cc.
        launcher, offset, size = self.area_of(LAUNCHER)
        for record in ("text.en.es_no_valid_arg", "text.es.ja_yes", "text.en.modern_no_find_java"):
            with self.subTest(record):
                profile = decode_area(launcher[offset:offset + size])
                profile[record] = "%s?"
                spoilt = launcher[:offset] + encode_area(profile, size) + launcher[offset + size:]
                self.assertEqual(self.make(self.write_launcher(spoilt)).returncode, 0)
                self.assert_refused(run("--check", self.output), "the profile's %s: no text %s in "
                                    "the launcher's catalog" % (record, record[len("text."):]))


if __name__ == "__main__":
    unittest.main()

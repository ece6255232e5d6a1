#!/usr/bin/env python3
"""Tests of the rules the tool and the launcher both apply
(tools/setupkit/rules.py), on their one table of cases,
tests/rules/cases.tsv, which the launcher's tests read too."""

import os
import re
import unittest

from support import TOOLS

from setupkit.checks import digest_problem, main_module_problem
from setupkit.rules import (GLIBC_VERSION, VERSION, class_path_problem, in_range, is_binary_name,
                            is_main_module, java_option_problem, same_placeholders)

CASES = os.path.join(TOOLS, "..", "tests", "rules", "cases.tsv")
FIELD_ESCAPES = {b"t": b"\t", b"n": b"\n", b"\\": b"\\"}

# Each rule's verdicts, the first for a case the rule accepts, and the rule
# as the tool applies it to the case's fields.
RULES = {
    "profile_version": (("ok", "refused"), lambda text: bool(VERSION.fullmatch(text))),
    "range": (("in", "out"), in_range),
    "binary_name": (("ok", "refused"), is_binary_name),
    "main_module": (("ok", "refused"), is_main_module),
    "glibc_version": (("ok", "refused"), lambda text: bool(GLIBC_VERSION.fullmatch(text))),
    "module_start": (("ok", "refused"), lambda module, path, main_class, low: main_module_problem(
        {"main_module": module, "module_path": path, "main_class": main_class,
         "java_min_version": low}) is None),
    "payload_path": (("ok", "refused"), lambda text: class_path_problem(text) is None),
    "java_option": (("ok", "refused"), lambda text: java_option_problem(text) is None),
    "placeholders": (("same", "differ"), same_placeholders),
    "payload_digest": (("ok", "refused"), lambda text: digest_problem("", text) is None),
}


def field_text(raw):
    """A field's text: its escapes replaced, its bytes read as UTF-8 (bytes
    that are not stay as surrogates, which the rules take as not UTF-8)."""
    out = re.sub(rb"\\(x[0-9A-Fa-f]{2}|.)", lambda m: bytes([int(m.group(1)[1:], 16)])
                 if m.group(1).startswith(b"x") else FIELD_ESCAPES[m.group(1)], raw)
    return out.decode("utf-8", "surrogateescape")


def read_cases():
    """(line number, rule, verdict, fields) of each case."""
    with open(CASES, "rb") as f:
        lines = f.read().split(b"\n")
    cases = []
    for number, line in enumerate(lines, 1):
        if not line or line.startswith(b"#"):
            continue
        rule, verdict, *fields = line.split(b"\t")
        cases.append((number, rule.decode(), verdict.decode(), [field_text(f) for f in fields]))
    return cases


class RulesTest(unittest.TestCase):
    def test_every_case(self):
        cases = read_cases()
        self.assertEqual({rule for _, rule, _, _ in cases}, set(RULES))
        for number, rule, verdict, fields in cases:
            with self.subTest(line=number, rule=rule, fields=fields):
                verdicts, applied = RULES[rule]
                self.assertIn(verdict, verdicts)
                self.assertEqual(applied(*fields), verdict == verdicts[0])


if __name__ == "__main__":
    unittest.main()

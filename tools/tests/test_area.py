#!/usr/bin/env python3
"""Tests of the tool's reading and writing of a launcher's profile area
(tools/setupkit/area.py, elf.py) on small ELF files of either class and
byte order."""

import os
import re
import shutil
import struct
import tempfile
import unittest
import zlib

import support  # noqa: F401  the package's path

from setupkit.area import SECTION, decode_area, encode_area, find_area, read_profile
from setupkit.errors import Refused
from setupkit.profile import stamped_launcher


def elf_image(is64, big, area, section=SECTION):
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
                    image = elf_image(is64, big, encode_area(PROFILE, 4096))
                    path = self.write(image)
                    self.assertEqual(read_profile(path), PROFILE)
                    stamped, profile = stamped_launcher(
                        path, {"grace_seconds": "3", "java_min_version": "11"})
                    self.assertEqual(profile, dict(PROFILE, grace_seconds="3", java_min_version="11"))
                    # Only the area changed, and it reads back.
                    offset, size = find_area(image)
                    self.assertEqual((offset, size), (64 if is64 else 52, 4096))
                    self.assertEqual(stamped[:offset], image[:offset])
                    self.assertEqual(stamped[offset + size:], image[offset + size:])
                    self.assertEqual(decode_area(stamped[offset:offset + size]), profile)

    def test_the_layout(self):
        area = encode_area({"a": "x\\y\nz", "b": ""}, 64)
        records = b"a=x\\\\y\\nz\nb=\n"
        self.assertEqual(area, b"SETUPPRF" + struct.pack("<III", 1, len(records), zlib.crc32(records))
                         + records + bytes(64 - 20 - len(records)))
        self.assertEqual(decode_area(area), {"a": "x\\y\nz", "b": ""})

    def test_damaged_areas(self):
        good = encode_area(PROFILE, 256)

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
                with self.assertRaisesRegex(Refused, re.escape(refusal)):
                    decode_area(area)

    def test_refused_launchers(self):
        area = encode_area(PROFILE, 256)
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
                with self.assertRaisesRegex(Refused, "^%s: .*%s" % (
                        re.escape(path), re.escape(refusal))):
                    read_profile(path)

    def test_settings_the_launcher_lacks_or_cannot_hold(self):
        older = dict(PROFILE)
        del older["grace_seconds"]
        path = self.write(elf_image(True, False, encode_area(older, 256)))
        with self.assertRaisesRegex(Refused, "has no grace_seconds setting; it is "
                                    "older than this tool"):
            stamped_launcher(path, {"grace_seconds": "1"})
        with self.assertRaisesRegex(Refused, "exports no catalog texts; it is older "
                                    "than this tool"):
            stamped_launcher(path, {"text.": os.devnull})
        small = self.write(elf_image(True, False, encode_area(PROFILE, 103)), "small")
        with self.assertRaisesRegex(Refused, "the profile takes 105 bytes; the "
                                    "launcher's area holds 103"):
            stamped_launcher(small, {"java_min_version": "11"})


if __name__ == "__main__":
    unittest.main()

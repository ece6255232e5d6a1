#!/usr/bin/env python3
"""Tests of the tool's ELF reading (tools/setupkit/elf.py): what machine an
image runs on and the highest C library version it needs, on the machine's
own Java and on copies of its files changed byte by byte."""

import os
import re
import subprocess
import unittest

from support import LAUNCHER, ToolTest

from setupkit.elf import SHT_GNU_VERNEED, elf_machine, elf_sections, glibc_need
from setupkit.errors import Refused

JDK = os.environ.get("SETUP_JDK_HOME", "")


def readelf_glibc(path):
    """The highest GLIBC_ version readelf says the file needs."""
    listing = subprocess.run(["readelf", "-V", "--wide", path], capture_output=True, text=True,
                             check=True).stdout
    found = set(re.findall(r"Name: GLIBC_([0-9.]+)", listing))
    return max(found, key=lambda v: tuple(int(p) for p in v.split(".")), default="")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def with_need(data, version, instead):
    """data with the version need GLIBC_<version> named GLIBC_<instead> (of
    the same length) in its string tables."""
    old, new = ("GLIBC_%s\0" % version).encode(), ("GLIBC_%s\0" % instead).encode()
    assert len(old) == len(new) and old in data
    return data.replace(old, new)


@unittest.skipUnless(os.path.isdir(JDK), "SETUP_JDK_HOME names no Java development kit")
class ElfTest(ToolTest):
    FILES = ("lib/libjava.so", "bin/java")

    def test_glibc_need_is_the_one_the_loader_reads(self):
        for name in self.FILES + (LAUNCHER,):
            path = os.path.join(JDK, name)
            with self.subTest(name):
                self.assertEqual(glibc_need(read(path)), readelf_glibc(path))

    def test_glibc_need_is_the_highest_named(self):
        data = read(os.path.join(JDK, "lib/libjava.so"))
        real = glibc_need(data)
        higher = re.sub("[0-9]", "9", real)
        self.assertEqual(glibc_need(with_need(data, real, higher)), higher)
        # GLIBC_PRIVATE and other libraries' versions are no C library version.
        self.assertEqual(glibc_need(data.replace(b"GLIBC_", b"GLIBX_")), "")

    def test_damaged_version_needs_are_refused(self):
        data = bytearray(read(os.path.join(JDK, "lib/libjava.so")))
        # The first file's chain of versions made to begin past the section.
        table = next(s for s in elf_sections(bytes(data)) if s.kind == SHT_GNU_VERNEED)
        order = "little" if data[5] == 1 else "big"
        data[table.offset + 8:table.offset + 12] = (0x7FFFFFF0).to_bytes(4, order)
        with self.assertRaisesRegex(Refused, "version needs are damaged"):
            glibc_need(bytes(data))

    def test_machine_is_class_byte_order_and_machine(self):
        launcher = elf_machine(read(LAUNCHER))
        for name in self.FILES:
            data = bytearray(read(os.path.join(JDK, name)))
            with self.subTest(name):
                self.assertEqual(elf_machine(bytes(data)), launcher)
                data[18] ^= 0xFF
                self.assertNotEqual(elf_machine(bytes(data)), launcher)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Tests of the installers the tool makes (tools/setupkit/installer.py,
archive.py) and what its check finds in them."""

import os
import struct
import subprocess
import sys
import unittest
import zipfile

from support import LAUNCHER, TOOL, ToolTest, run, shipped_image

from setupkit import elf, installer
from setupkit.area import find_area
from setupkit.errors import Refused
from setupkit.installer import make_installer


class InstallerTest(ToolTest):
    def test_installer_is_launcher_then_archive_with_own_offsets(self):
        result = self.make()
        self.assertEqual(result.returncode, 0, result.stderr)
        launcher = shipped_image(LAUNCHER)
        with open(self.output, "rb") as f:
            installer = f.read()
        # The launcher, its area holding the payload's digest, comes first.
        stamped = installer[:len(launcher)]
        self.assertEqual(len(stamped), len(launcher))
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
            self.assertEqual(zf.read("setup"), stamped)
        unzip = subprocess.run(["unzip", "-t", self.output], capture_output=True, text=True)
        self.assertIn("No errors detected", unzip.stdout)

    def test_launcher_goes_in_without_debug_information(self):
        with open(LAUNCHER, "rb") as f:
            built = f.read()
        for options, image in (((), shipped_image(LAUNCHER)), (("--keep-debug-info",), built)):
            with self.subTest(options):
                result = run("--launcher", LAUNCHER, "--payload", self.payload,
                             "--output", self.output, *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.output, "rb") as f:
                    written = f.read(len(image))
                # The same image but for the area, which holds the payload's digest.
                offset, size = find_area(image)
                self.assertEqual(written[:offset] + written[offset + size:],
                                 image[:offset] + image[offset + size:])
                self.assertEqual(run("--check", self.output).returncode, 0)
                names = [s.name for s in elf.elf_sections(image)]
                self.assertIn(b".setup_profile", names)
                self.assertEqual(b".symtab" in names, image is built)
                help_run = subprocess.run([self.output, "-help"], capture_output=True, timeout=60)
                self.assertEqual(help_run.returncode, 0, help_run.stderr)
        # Stripped once, a launcher stays as it is.
        stripped = shipped_image(LAUNCHER)
        self.assertIs(elf.without_debug(stripped), stripped)

    def test_check_accepts_what_it_made(self):
        self.assertEqual(self.make().returncode, 0)
        result = run("--check", self.output)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("4 entries, all readable, all CRCs right", result.stdout)
        self.assertIn("profile: ", result.stdout)
        # The build's check: the verdict alone.
        quiet = run("--check", self.output, "--quiet")
        self.assertEqual(quiet.returncode, 0, quiet.stderr)
        self.assertEqual(quiet.stdout, result.stdout.splitlines()[0] + "\n")

    def test_launcher_entry_left_out_only_when_the_profile_says_so(self):
        self.assertEqual(self.make().returncode, 0)
        kept = os.path.getsize(self.output)
        result = self.make(LAUNCHER, "--omit-launcher-entry")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("3 entries", result.stdout)
        with zipfile.ZipFile(self.output) as zf:
            self.assertNotIn("setup", zf.namelist())
        self.assertLess(os.path.getsize(self.output), kept)
        self.assertEqual(run("--check", self.output).returncode, 0)
        # The same archive behind a launcher that keeps the entry, and the
        # default archive behind one that omits it.
        self.assert_refused(run("--check", self.respliced([])), "no setup at the archive's root")
        self.assertEqual(self.make().returncode, 0)
        self.assert_refused(run("--check", self.respliced(["--omit-launcher-entry"])),
                            "setup at the archive's root, which the profile omits")

    def test_check_refuses_what_is_no_regular_file(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        result = subprocess.run([sys.executable, TOOL, "--check", fifo], capture_output=True,
                                text=True, timeout=120)
        self.assert_refused(result, "is not a regular file")
        self.assert_refused(run("--check", os.path.join(self.dir, "missing")), "No such file")

    def test_output_directory_is_made(self):
        self.output = os.path.join(self.dir, "out", "dist", "installer")
        self.assertEqual(self.make().returncode, 0)
        self.assertEqual(run("--check", self.output).returncode, 0)

    def test_refuses_installer_over_the_size_limit(self):
        # An installer of 2 GiB takes long to make; a lower limit shows the rule.
        limit = len(shipped_image(LAUNCHER)) + 1000
        self.addCleanup(setattr, installer, "MAX_SIZE", installer.MAX_SIZE)
        installer.MAX_SIZE = limit
        with self.assertRaisesRegex(Refused, "the installer would be [0-9]+ bytes; "
                                    "the launcher reads at most %d" % limit):
            make_installer(LAUNCHER, self.payload, self.output)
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
        launcher_len = len(shipped_image(LAUNCHER))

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

    def test_check_refuses_offsets_from_file_start(self):
        # zip -A rewrites the offsets to count from the file's start; that is
        # readable, but not what this tool makes.
        self.assertEqual(self.make().returncode, 0)
        subprocess.run(["zip", "-qA", self.output], check=True)
        self.assert_refused(run("--check", self.output), "counts offsets from the start of the file")


if __name__ == "__main__":
    unittest.main()

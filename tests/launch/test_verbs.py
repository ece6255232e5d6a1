"""The end user's verbs through the real binary: the payload's names, its
extraction, its check and what the launcher is, for an application and for
an installer with a version range, each before anything is locked or made;
the default setup takes none of them."""

import os
import re
import subprocess
import sys
import zipfile

from launchlib import (PAYLOAD, SETUP, SOURCE, TOOL, USAGE, SandboxedTest, base_env, range_usage,
                       run)
from zip_testing import Archive

sys.path.insert(0, os.path.join(SOURCE, "tools"))
from setupkit.archive import archive_digest, find_archive  # noqa: E402

RANGE = os.environ["SETUP_RANGE_BINARY"]
with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
    VERSION = re.search(r"project\(setup VERSION (\S+)", f.read()).group(1)


def archive_of(exe):
    """The archive behind the launcher, as bytes."""
    start, _ = find_archive(exe)
    with open(exe, "rb") as f:
        f.seek(start)
        return f.read()


def splice(launcher_of, archive_from, path):
    """The launcher (and its profile) of one installer with the archive of
    another, at path."""
    start, _ = find_archive(launcher_of)
    with open(launcher_of, "rb") as f, open(path, "wb") as out:
        out.write(f.read(start) + archive_of(archive_from))
    os.chmod(path, 0o755)
    return path


class Verbs(SandboxedTest):
    def tool_made(self, sb, where, *settings, note="one"):
        payload = sb.path("payload-" + where)
        for name, data in PAYLOAD.items():
            os.makedirs(os.path.dirname(os.path.join(payload, name)), exist_ok=True)
            with open(os.path.join(payload, name), "wb") as f:
                f.write(data)
        with open(os.path.join(payload, "Main.class"), "wb") as f:
            f.write(b"\xca\xfe\xba\xbe" + note.encode())
        os.makedirs(sb.path(where))
        exe = sb.path(where, "setup")
        subprocess.run([sys.executable, TOOL, "--launcher", SETUP, "--payload", payload,
                        "--output", exe, "--java-min-version", "11", "--main-class", "Main",
                        *settings], check=True, stdout=subprocess.DEVNULL)
        return exe

    def launchers(self, sb):
        """(what it is, the file, its profile line): an application, a range
        installer the tool made, and a range launcher with a plain archive
        (no stamped digest: it computes one)."""
        return [
            ("application", self.tool_made(sb, "app", "--application", "--class-path="),
             "application, Java 11 or later, Main"),
            ("range", self.tool_made(sb, "range", "--grace-seconds", "0"),
             "installer, Java 11 or later, Main"),
            ("plain", self.installer(sb, RANGE, where="plain"), "installer, Java 11 to 16, quorvel"),
        ]

    def env(self, sb):
        return base_env(sb, XDG_CACHE_HOME=sb.path("cache"), TMPDIR=sb.tmp)

    def verb(self, sb, exe, *args, cwd=None):
        result = run(exe, list(args), sb, env=self.env(sb), cwd=cwd)
        # Nothing locked, made or started.
        self.assertEqual(sb.workdirs(), [])
        self.assertFalse(os.path.exists(sb.path("cache")))
        self.assertFalse(sb.java_started())
        return result

    def test_each_verb_tells_of_the_payload(self):
        sb = self.sandbox()
        for what, exe, profile in self.launchers(sb):
            with self.subTest(what):
                with zipfile.ZipFile(exe) as z:
                    names = z.namelist()
                    digest = archive_digest(z)
                listed = self.verb(sb, exe, "--setup-list")
                self.assertEqual((listed.status, listed.out.splitlines(), listed.err),
                                 (0, names, ""))
                checked = self.verb(sb, exe, "--setup-check")
                self.assertEqual((checked.status, checked.out, checked.err), (0, "", ""))
                info = self.verb(sb, exe, "--setup-info")
                self.assertEqual((info.status, info.err), (0, ""))
                self.assertEqual(info.out, f"title: Setup\nprofile: {profile}\n"
                                           f"version: {VERSION}\ndigest: {digest}\n")

    def test_the_payload_goes_into_a_new_or_empty_directory_only(self):
        sb = self.sandbox()
        for what, exe, _ in self.launchers(sb):
            with self.subTest(what):
                target = sb.path("out-" + what)
                made = self.verb(sb, exe, "--setup-extract", target)
                self.assertEqual((made.status, made.out, made.err), (0, "", ""))
                self.assertEqual(os.stat(target).st_mode & 0o777, 0o700)
                with zipfile.ZipFile(exe) as z:
                    for name in z.namelist():
                        with open(os.path.join(target, name), "rb") as f:
                            self.assertEqual(f.read(), z.read(name), name)
                again = self.verb(sb, exe, "--setup-extract", target)
                self.assertEqual((again.status, again.out, again.err),
                                 (1, "", f"Error: '{target}' exists and is not an empty directory.\n"))
                os.mkdir(sb.path("empty-" + what))
                self.assertEqual(self.verb(sb, exe, "--setup-extract", "empty-" + what,
                                           cwd=sb.path()).status, 0)
                self.assertTrue(os.path.isfile(sb.path("empty-" + what, "quorvel.class")))

    def test_a_verb_takes_no_other_option(self):
        sb = self.sandbox()
        _, exe, _ = self.launchers(sb)[0]
        cases = [  # arguments, standard error
            (["--setup-list", "-console"], "Error: '-console' is not a valid argument.\n"),
            (["--setup-info", "x"], "Error: 'x' is not a valid argument.\n"),
            (["--setup-extract"],
             "Error: '--setup-extract' must be followed by a writable directory.\n"),
            (["--setup-extract", sb.path("d"), "x"], "Error: 'x' is not a valid argument.\n"),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                result = self.verb(sb, exe, *args)
                self.assertEqual((result.status, result.out, result.err), (1, "", err))
        self.assertFalse(os.path.exists(sb.path("d")))

    def test_the_check_names_the_first_fault(self):
        sb = self.sandbox()
        good = self.tool_made(sb, "good", "--grace-seconds", "0")
        other = self.tool_made(sb, "other", "--grace-seconds", "0", note="two")
        with open(good, "rb") as f:
            archive = Archive(f.read())
        with zipfile.ZipFile(good) as z:
            index = z.namelist().index("package/lib/notes.txt")
        # One byte of the entry's data changed: its CRC-32 no longer holds.
        archive.data[archive.data_start(index) + 5] ^= 0x55
        damaged = sb.path("damaged")
        with open(damaged, "wb") as f:
            f.write(archive.bytes())
        os.chmod(damaged, 0o755)
        cases = [  # installer, standard error
            (damaged, f"Error: The 'package/lib/notes.txt' entry of the '{damaged}' file is damaged.\n"),
            (splice(good, other, sb.path("spliced")),
             f"Error: The digest of the '{sb.path('spliced')}' file is not that of its entries.\n"),
        ]
        for exe, err in cases:
            with self.subTest(os.path.basename(exe)):
                result = self.verb(sb, exe, "--setup-check")
                self.assertEqual((result.status, result.out, result.err), (1, "", err))

    def test_a_range_usage_names_the_verbs_and_the_default_setup_takes_none(self):
        sb = self.sandbox()
        ranged = self.installer(sb, RANGE)
        result = run(ranged, ["--help"], sb)
        self.assertEqual((result.status, result.out),
                         (0, range_usage()))
        classic = self.installer(sb, SETUP, where="classic")
        result = run(classic, ["--setup-list", "-tmpdir", sb.tmp], sb)
        self.assertEqual((result.status, result.out, result.err),
                         (1, "", "Error: '--setup-list' is not a valid argument.\n" + USAGE))

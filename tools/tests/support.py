"""What the tool's tests share: the launchers the build made, the tool's
command line, and a test case with a payload and an output of its own."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
sys.dont_write_bytecode = True

from setupkit.area import find_area  # noqa: E402
from setupkit.elf import without_debug  # noqa: E402

TOOL = os.path.join(TOOLS, "mkinstaller.py")
PACKAGE = os.path.join(TOOLS, "setupkit")
LAUNCHER = os.environ.get("SETUP_BINARY", "")
# Launchers built with the version range 11 to 16, and the uninstaller's.
RANGE_LAUNCHER = os.environ.get("SETUP_RANGE_BINARY", "")
UNINSTALL_LAUNCHER = os.environ.get("SETUP_UNINSTALL_BINARY", "")
# Where the classic runtime test looks: lib/<the build's Java architecture>.
ARCH_LIBJAVA = "lib/%s/libjava.so" % os.environ["SETUP_JAVA_ARCH"]


def shipped_image(path):
    """The launcher file's bytes as an installer carries them: without its
    debug information and symbol table."""
    with open(path, "rb") as f:
        return without_debug(f.read())


def run(*args):
    return subprocess.run([sys.executable, TOOL] + list(args), capture_output=True, text=True)


def write_file(path, data=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


@unittest.skipUnless(os.path.isfile(LAUNCHER), "SETUP_BINARY names no launcher")
class ToolTest(unittest.TestCase):
    """A payload of the classic layout, made afresh for each test, and the
    installer's path beside it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mkinstaller-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.payload = os.path.join(self.dir, "payload")
        self.make_payload()
        self.output = os.path.join(self.dir, "installer")

    def make_payload(self):
        write_file(os.path.join(self.payload, "quorvel.class"), b"\xca\xfe\xba\xbe" * 100)
        write_file(os.path.join(self.payload, "package", "PackageFormat.jar"), b"jar" * 1000)
        os.makedirs(os.path.join(self.payload, "package", "empty"))

    def make(self, launcher=LAUNCHER, *settings):
        return run("--launcher", launcher, "--payload", self.payload, "--output", self.output,
                   *settings)

    def assert_refused(self, result, text):
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        # One clear line, never a traceback.
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertTrue(result.stderr.startswith("mkinstaller: error:"), result.stderr)
        self.assertIn(text, result.stderr)

    def make_runtime(self, libjava, release=None, java_mode=0o755, top="package/jre"):
        home = os.path.join(self.payload, top)
        write_file(os.path.join(home, libjava), b"")
        write_file(os.path.join(home, "bin", "java"), b"#!/bin/sh\n")
        os.chmod(os.path.join(home, "bin", "java"), java_mode)
        if release:
            write_file(os.path.join(self.payload, "package/jre/release"),
                       b'IMPLEMENTOR="x"\nJAVA_VERSION="%s"\n' % release.encode())

    def sparse(self, path, size):
        with open(path, "wb") as f:
            f.truncate(size)

    def many_files(self, folder, count):
        os.makedirs(folder)
        for i in range(count):
            open(os.path.join(folder, str(i)), "wb").close()

    def area_of(self, path):
        with open(path, "rb") as f:
            data = f.read()
        offset, size = find_area(data)
        return data, offset, size

    def messages(self, *lines):
        """--messages and a new messages file of lines (or of bytes)."""
        path = os.path.join(self.dir, "m%d.txt" % len(os.listdir(self.dir)))
        with open(path, "wb") as f:
            f.write(lines[0] if isinstance(lines[0], bytes) else "\n".join(lines).encode() + b"\n")
        return ["--messages", path]

    def write_jar(self, path, *names):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with zipfile.ZipFile(path, "w") as jar:
            for name in names:
                jar.writestr(name, b"\xca\xfe\xba\xbe")

    def respliced(self, settings):
        """The installer made last, its launcher (and the launcher entry)
        replaced by the default launcher stamped with settings."""
        stamped = os.path.join(self.dir, "stamped")
        self.assertEqual(run("--launcher", LAUNCHER, "--output", stamped, *settings).returncode, 0)
        with open(stamped, "rb") as f:
            launcher = f.read()
        spliced = os.path.join(self.dir, "spliced")
        with zipfile.ZipFile(self.output) as old, zipfile.ZipFile(spliced + ".zip", "w") as new:
            for info in old.infolist():
                new.writestr(info, launcher if info.filename == "setup" else old.read(info))
        with open(spliced, "wb") as out, open(spliced + ".zip", "rb") as archive:
            out.write(launcher + archive.read())
        return spliced

    def write_launcher(self, data):
        path = os.path.join(self.dir, "launcher")
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o755)
        return path

"""A launcher built for another target extracts a real installer's payload
exactly as the native launcher does: the same files, bytes and modes.

Environment: NATIVE_INSTALLER and CROSS_INSTALLER (the same payload behind the
two builds of one launcher, each archive with a copy of its own) and CROSS_EMULATOR
(how to start a program of the target, empty when the host runs it). The
runtime is a stand-in whose java copies the work directory, the launcher's
extraction, before the launcher deletes it.
"""

import hashlib
import os
import re
import shlex
import shutil
import stat
import subprocess
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
JAVA_ARCH_HEADER = os.path.join(HERE, "..", "..", "runtime", "java_arch.h")

# A version that the sample installer's launcher takes (11 and later).
JAVA = """#!/bin/sh
if [ "$1" = "-version" ]; then
  echo 'java version "17.0.2"' >&2
  exit 0
fi
exec /bin/cp -a . "$EXTRACTED"
"""


def make_runtime(home):
    """A runtime home for a launcher of any target: lib/libjava.so, and
    lib/<arch>/libjava.so for every architecture the launcher knows."""
    with open(JAVA_ARCH_HEADER) as f:
        archs = re.findall(r'#define JAVA_ARCH "(\w+)"', f.read())
    for arch in archs:
        os.makedirs(os.path.join(home, "lib", arch))
        open(os.path.join(home, "lib", arch, "libjava.so"), "w").close()
    open(os.path.join(home, "lib", "libjava.so"), "w").close()
    os.makedirs(os.path.join(home, "bin"))
    java = os.path.join(home, "bin", "java")
    with open(java, "w") as f:
        f.write(JAVA)
    os.chmod(java, 0o755)


# The archive's copy of the launcher, which differs between the two.
LAUNCHER_ENTRY = "setup"
# The mark a live run keeps in its work directory (a launcher with a version
# range), which is the launcher's and not the archive's.
RUN_MARK = ".workdir.lock"


def tree(root):
    """Every entry under root: relative path -> (kind, mode, digest)."""
    result = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(directory, name)
            info = os.lstat(path)
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    kind, digest = "file", hashlib.sha256(f.read()).hexdigest()
            else:
                kind, digest = ("dir" if stat.S_ISDIR(info.st_mode) else "other"), ""
            result[os.path.relpath(path, root)] = (kind, stat.S_IMODE(info.st_mode), digest)
    result.pop(RUN_MARK, None)
    return result


def archive_files(installer):
    """The files of the installer's archive, read by Python's own ZIP reader:
    path -> digest."""
    with zipfile.ZipFile(installer) as z:
        return {i.filename: hashlib.sha256(z.read(i)).hexdigest()
                for i in z.infolist() if not i.is_dir()}


def files_of(extracted):
    return {p: e[2] for p, e in extracted.items() if e[0] == "file"}


def without_launcher(extracted):
    return {p: e for p, e in extracted.items() if p != LAUNCHER_ENTRY}


class ExtractTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cross_extract.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.home = os.path.join(self.dir, "jre")
        make_runtime(self.home)

    def extract(self, name, command):
        """What the launcher started by command extracted, as a tree."""
        tmp = os.path.join(self.dir, name + ".tmp")
        out = os.path.join(self.dir, name)
        os.mkdir(tmp)
        env = dict(os.environ, EXTRACTED=out)
        env.pop("DISPLAY", None)
        result = subprocess.run(command + ["-console", "-javahome", self.home, "-tmpdir", tmp],
                                env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(os.listdir(tmp), [], "the work directory is left behind")
        return tree(out)

    def test_extracts_as_the_native_launcher_does(self):
        native_installer = os.environ["NATIVE_INSTALLER"]
        cross_installer = os.environ["CROSS_INSTALLER"]
        native = self.extract("native", [native_installer])
        cross = self.extract("cross", shlex.split(os.environ.get("CROSS_EMULATOR", ""))
                             + [cross_installer])
        self.assertIn(os.path.join("package", "jre", "lib", "modules"), cross)
        self.assertEqual(files_of(native), archive_files(native_installer))
        self.assertEqual(files_of(cross), archive_files(cross_installer))
        self.maxDiff = None
        self.assertEqual(sorted(without_launcher(cross)), sorted(without_launcher(native)))
        self.assertEqual(without_launcher(cross), without_launcher(native))


if __name__ == "__main__":
    unittest.main()

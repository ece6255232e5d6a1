#!/usr/bin/env python3
"""The sample installer built twice gives the same bytes, though the two
builds differ in where the source and build trees are (and on which file
system, which lists a directory in another order: tmpfs by creation, newest
first, ext4 by a hash of the name), the order the source files were made in,
the umask, the files' times and the time zone; and it names neither tree."""

import io
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

SOURCE = os.environ.get("SETUP_SOURCE_DIR", "")
JDK = os.environ.get("SETUP_JDK_HOME", "")
# SOURCE_DATE_EPOCH of both builds, 2023-11-14 22:13:20 UTC, and the DOS time
# every entry of the installer and of its jars must carry: UTC, whatever TZ says.
EPOCH = "1700000000"
EPOCH_DATE = (2023, 11, 14, 22, 13, 20)
OTHER_FILE_SYSTEM = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
# folder (None: the temporary directory), source files made in reverse order,
# umask, the source files' times, TZ
BUILDS = [(OTHER_FILE_SYSTEM, False, 0o022, 978307200, "UTC"),           # 2001-01-01
          (None, True, 0o077, 1592179200, "Asia/Tokyo")]                 # 2020-06-15
INSTALLER = os.path.join("sample", "sample-installer.bin")
LISTED = os.path.join("sample", "payload", "package", "jre", "lib")


def left_out(rel):
    """Whether the copy leaves out the source tree's path rel: the history,
    build trees and byte code caches."""
    parts = rel.split(os.sep)
    return parts[0] == ".git" or parts[0].startswith("build") or "__pycache__" in parts


def source_files():
    """(path relative to SOURCE, executable, link target or None) of every
    file of the source tree the copy takes, in name order."""
    found = []
    for at, dirs, files in os.walk(SOURCE):
        dirs[:] = sorted(d for d in dirs if not left_out(os.path.relpath(os.path.join(at, d), SOURCE)))
        for f in sorted(files):
            path = os.path.join(at, f)
            link = os.readlink(path) if os.path.islink(path) else None
            found.append((os.path.relpath(path, SOURCE), os.access(path, os.X_OK), link))
    return found


def copy_source(top, reverse, mask, when):
    """A copy of the source tree under top/<some depth>, made under the umask
    mask in the order given and dated when; returns its path."""
    copy = os.path.join(top, "some", "where", "src")
    files = source_files()
    old = os.umask(mask)
    try:
        for rel, executable, link in reversed(files) if reverse else files:
            path = os.path.join(copy, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if link is not None:
                os.symlink(link, path)
                continue
            with open(os.path.join(SOURCE, rel), "rb") as src:
                fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o777 if executable else 0o666)
                with os.fdopen(fd, "wb") as out:
                    shutil.copyfileobj(src, out)
    finally:
        os.umask(old)
    for at, dirs, names in os.walk(copy, topdown=False):
        for name in names + dirs + ["."]:
            os.utime(os.path.join(at, name), (when, when), follow_symlinks=False)
    return copy


def entry_dates(data):
    """{entry name: DOS time} of a ZIP archive's bytes."""
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        return {i.filename: i.date_time for i in zf.infolist()}


def entries_naming(data, path):
    """The entries of the installer's bytes that hold path."""
    if path.encode() not in data:
        return []
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        return [name for name in zf.namelist() if path.encode() in zf.read(name)] or ["?"]


@unittest.skipUnless(os.path.isdir(SOURCE) and os.path.isfile(os.path.join(JDK, "bin", "jlink")),
                     "SETUP_SOURCE_DIR or SETUP_JDK_HOME names no source tree or JDK")
class ReproducibleSampleTest(unittest.TestCase):
    def build(self, folder, reverse, mask, when, tz):
        """Configures and builds the sample installer from a fresh copy of the
        source tree; returns the tree's top and the build directory."""
        top = tempfile.mkdtemp(prefix="repro-", dir=folder)
        self.addCleanup(shutil.rmtree, top)
        source = copy_source(top, reverse, mask, when)
        build = os.path.join(top, "b")
        env = dict(os.environ, TZ=tz, SOURCE_DATE_EPOCH=EPOCH)
        for command in (["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                         "-DSETUP_TESTS=OFF", "-DSETUP_BENCHMARKS=OFF", "-DSETUP_JDK_HOME=" + JDK],
                        ["cmake", "--build", build, "--target", "sample-installer", "-j4"]):
            result = subprocess.run(command, capture_output=True, text=True, env=env, umask=mask)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
        return top, build

    def test_two_builds_make_one_installer(self):
        (top, build), (other_top, other_build) = [self.build(*b) for b in BUILDS]
        if OTHER_FILE_SYSTEM:
            self.assertNotEqual(os.listdir(os.path.join(build, LISTED)),
                                os.listdir(os.path.join(other_build, LISTED)),
                                "the listing orders should differ")
        installers = []
        for at, where in ((top, build), (other_top, other_build)):
            with open(os.path.join(where, INSTALLER), "rb") as f:
                installers.append(f.read())
            # Neither tree's path, in the launcher's debug information or anywhere else.
            self.assertEqual(entries_naming(installers[-1], at), [])
        first, second = installers
        if first != second:
            with zipfile.ZipFile(io.BytesIO(first)) as a, zipfile.ZipFile(io.BytesIO(second)) as b:
                differ = [i.filename for i, j in zip(a.infolist(), b.infolist())
                          if (i.filename, i.CRC, i.date_time, i.external_attr)
                          != (j.filename, j.CRC, j.date_time, j.external_attr)]
            self.fail("the installers differ; entries: %s" % (differ or "none"))
        with zipfile.ZipFile(io.BytesIO(first)) as zf:
            archives = {name: entry_dates(zf.read(name))
                        for name in ("package/PackageFormat.jar", "package/content.zip")}
            archives["the installer"] = entry_dates(first)
        for name, dates in archives.items():
            self.assertEqual(set(dates.values()), {EPOCH_DATE}, name)


if __name__ == "__main__":
    unittest.main()

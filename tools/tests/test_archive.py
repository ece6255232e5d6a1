#!/usr/bin/env python3
"""Tests of the archive the tool writes (tools/setupkit/archive.py): the
same launcher and payload give the same bytes, the entries' time, and large
entries written in chunks that every reader reads."""

import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

from support import LAUNCHER, TOOL
from setupkit.archive import CHUNK_SIZE, CHUNKS_ID, find_archive


# The payload of the reproducibility tests: name, executable (None: an empty
# directory).  The many files make the listing orders of two file systems
# differ beyond chance.
REPRO_PAYLOAD = [("quorvel.class", False), ("LICENSE.txt", False), ("package/bin/tool", True),
                 ("package/bin/tool.cfg", False), ("package/empty/", None),
                 ("package/lib/libquorvel.so", False)] + [
                     ("package/many/f%02d" % i, i % 3 == 0) for i in range(24)] + [
                     ("package/lib/modules", False)]
# Files large enough to be written in chunks, and how many times their
# content repeats their name.
LARGE = {"package/lib/modules": 300000}
# A file system that lists a directory in another order than the temporary
# directory's: tmpfs lists by creation, newest first; ext4 by a hash of the name.
OTHER_FILE_SYSTEM = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
# Two makings of the same installer, differing in all the tool must not see:
# where the files are, the order they were made in, the umask, their times and
# the time zone (folder, reversed order, umask, file times, TZ).
MAKINGS = [(OTHER_FILE_SYSTEM, False, 0o022, 978307200, "UTC"),               # 2001-01-01
           (None, True, 0o077, 1592179200, "Asia/Tokyo")]                     # 2020-06-15


@unittest.skipUnless(os.path.isfile(LAUNCHER), "SETUP_BINARY names no launcher")
class ReproducibleTest(unittest.TestCase):
    """The same launcher and payload make the same installer, byte for byte."""

    def make_copy(self, folder, reverse, mask, when):
        """A launcher and payload made under the umask mask, in the order
        given, all dated when; returns their paths."""
        top = tempfile.mkdtemp(prefix="repro-", dir=folder)
        self.addCleanup(shutil.rmtree, top)
        payload = os.path.join(top, "deeper", "payload")
        old = os.umask(mask)
        try:
            for name, executable in reversed(REPRO_PAYLOAD) if reverse else REPRO_PAYLOAD:
                path = os.path.join(payload, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                if executable is not None:
                    fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o777 if executable else 0o666)
                    os.write(fd, name.encode() * LARGE.get(name, 50))
                    os.close(fd)
            launcher = os.path.join(top, "setup")
            with open(LAUNCHER, "rb") as src:
                fd = os.open(launcher, os.O_WRONLY | os.O_CREAT, 0o777)
                os.write(fd, src.read())
                os.close(fd)
        finally:
            os.umask(old)
        for at, dirs, files in os.walk(top, topdown=False):
            for f in files + dirs + ["."]:
                os.utime(os.path.join(at, f), (when, when))
        return launcher, payload

    def make(self, folder, reverse, mask, when, tz, epoch):
        """The bytes of the installer made from a fresh copy, and the
        payload's package/many listing."""
        launcher, payload = self.make_copy(folder, reverse, mask, when)
        output = os.path.join(os.path.dirname(payload), "installer")
        env = dict(os.environ, TZ=tz)
        env.pop("SOURCE_DATE_EPOCH", None)
        if epoch is not None:
            env["SOURCE_DATE_EPOCH"] = epoch
        result = subprocess.run([sys.executable, TOOL, "--launcher", launcher, "--payload", payload,
                                 "--output", output], capture_output=True, text=True, env=env,
                                umask=mask)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(output, "rb") as f:
            return f.read(), os.listdir(os.path.join(payload, "package", "many"))

    def test_same_payload_same_installer(self):
        for epoch, date in [(None, (1980, 1, 1, 0, 0, 2)), ("1700000000", (2023, 11, 14, 22, 13, 20))]:
            with self.subTest(epoch=epoch):
                (first, listed), (second, listed_again) = [self.make(*m, epoch) for m in MAKINGS]
                if OTHER_FILE_SYSTEM:
                    self.assertNotEqual(listed, listed_again, "the listing orders should differ")
                self.assertTrue(first == second, "two makings of one installer differ")
                with zipfile.ZipFile(io.BytesIO(first)) as zf:
                    infos = zf.infolist()
                names = [i.filename for i in infos]
                self.assertEqual(names, ["setup"] + sorted(n for n, _ in REPRO_PAYLOAD))
                executable = dict(REPRO_PAYLOAD, setup=True)
                for info in infos:
                    self.assertEqual(info.date_time, date, info.filename)
                    self.assertEqual(info.create_system, 3, info.filename)
                    mode = {None: 0o40755, True: 0o100755, False: 0o100644}[executable[info.filename]]
                    self.assertEqual(oct(info.external_attr >> 16), oct(mode), info.filename)

    def test_entry_time_from_source_date_epoch(self):
        cases = [  # SOURCE_DATE_EPOCH, the entries' time or the refusal
            ("", (1980, 1, 1, 0, 0, 2)),
            ("0", (1980, 1, 1, 0, 0, 2)),                   # before the first time a jar holds
            ("1700000001", (2023, 11, 14, 22, 13, 20)),     # DOS times count two seconds
            ("5000000000", (2099, 12, 31, 23, 59, 58)),     # after the last
            ("yesterday", "SOURCE_DATE_EPOCH 'yesterday' is not a number of seconds since 1970"),
            ("-1", "SOURCE_DATE_EPOCH '-1' is not a number of seconds since 1970"),
        ]
        folder, reverse, mask, when, tz = MAKINGS[1]
        launcher, payload = self.make_copy(folder, reverse, mask, when)
        output = os.path.join(os.path.dirname(payload), "installer")
        for epoch, expected in cases:
            with self.subTest(epoch=epoch):
                result = subprocess.run(
                    [sys.executable, TOOL, "--launcher", launcher, "--payload", payload,
                     "--output", output], capture_output=True, text=True,
                    env=dict(os.environ, TZ=tz, SOURCE_DATE_EPOCH=epoch))
                if isinstance(expected, str):
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertEqual(result.stderr, "mkinstaller: error: %s\n" % expected)
                    self.assertEqual(sorted(os.listdir(os.path.dirname(payload))),
                                     ["installer", "payload"])  # the earlier one, untouched
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                with zipfile.ZipFile(output) as zf:
                    self.assertEqual({i.date_time for i in zf.infolist()}, {expected})


def chunk_table(info):
    """[(compressed offset, size)] of the chunk table in an entry's central
    extra field, or None."""
    extra = info.extra
    while len(extra) >= 4:
        block_id, length = struct.unpack("<HH", extra[:4])
        if block_id == CHUNKS_ID:
            body = extra[4:4 + length]
            return [struct.unpack("<II", body[i:i + 8]) for i in range(0, len(body), 8)]
        extra = extra[4 + length:]
    return None


@unittest.skipUnless(os.path.isfile(LAUNCHER), "SETUP_BINARY names no launcher")
class ChunkedTest(unittest.TestCase):
    """Entries of 4 MiB and more are one deflate stream, fully flushed at
    each chunk that the central header's table names; smaller ones are
    written as zipfile writes them."""

    def test_large_entries_in_chunks_every_reader_reads(self):
        top = tempfile.mkdtemp(prefix="chunked-")
        self.addCleanup(shutil.rmtree, top)
        text = b"".join(b"%d lines of text\n" % (i * 7919 % 100003) for i in range(700000))
        files = {"quorvel.class": b"\xca\xfe" * 100, "package/lib/modules": text[:(9 << 20) + 5],
                 "package/at-the-limit": text[:4 << 20], "package/below": text[:(4 << 20) - 1]}
        for name, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(top, "payload", name)), exist_ok=True)
            with open(os.path.join(top, "payload", name), "wb") as f:
                f.write(data)
        output = os.path.join(top, "installer")
        result = subprocess.run([sys.executable, TOOL, "--launcher", LAUNCHER, "--payload",
                                 os.path.join(top, "payload"), "--output", output],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        tested = subprocess.run(["unzip", "-t", output], capture_output=True, text=True)
        self.assertIn("No errors detected", tested.stdout, tested.stdout + tested.stderr)
        start, _ = find_archive(output)
        with open(output, "rb") as f:
            f.seek(start)
            archive = f.read()
        with zipfile.ZipFile(io.BytesIO(archive)) as zf:
            for name, data in files.items():
                with self.subTest(name):
                    info = zf.getinfo(name)
                    self.assertEqual(zf.read(info), data)
                    table = chunk_table(info)
                    if len(data) < 4 << 20:
                        self.assertEqual(info.extra, b"")
                        packer = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15)
                        self.assertEqual(self.compressed(archive, info),
                                         packer.compress(data) + packer.flush())
                        continue
                    self.assertEqual([size for _, size in table],
                                     [min(CHUNK_SIZE, len(data) - i) for i in range(0, len(data), CHUNK_SIZE)])
                    self.assert_chunks_inflate_alone(self.compressed(archive, info), table, data)
                    # The local header carries no extra field.
                    self.assertEqual(struct.unpack_from("<H", archive, info.header_offset + 28)[0], 0)

    @staticmethod
    def compressed(archive, info):
        at = info.header_offset + 30 + sum(struct.unpack_from("<HH", archive, info.header_offset + 26))
        return archive[at:at + info.compress_size]

    def assert_chunks_inflate_alone(self, compressed, table, data):
        ends = [offset for offset, _ in table[1:]] + [len(compressed)]
        done = 0
        for (offset, size), end in zip(table, ends):
            inflater = zlib.decompressobj(-15)
            self.assertEqual(inflater.decompress(compressed[offset:end]), data[done:done + size])
            done += size


if __name__ == "__main__":
    unittest.main()

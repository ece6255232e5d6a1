"""The installer's archive: written by zipfile from the payload's names and
bytes alone, found behind the launcher as the launcher finds it, and each
entry read back."""

import hashlib
import os
import re
import shutil
import stat
import struct
import time
import zipfile
import zlib

from .errors import Refused
from .payload import LAUNCHER_ENTRY, entry_name_problem

END_RECORD = b"PK\x05\x06"
CEN_HEADER = b"PK\x01\x02"
END_RECORD_LEN = 22
COPY_BLOCK = 1 << 20
# Entry times without SOURCE_DATE_EPOCH: 1980-01-01 00:00:02 UTC, the earliest
# time the jar tool takes and a DOS time holds, so that the sample's jars and
# the installer carry the same one; the latest time both hold bounds the
# other end.
FIXED_ENTRY_TIME = 315532802
LAST_ENTRY_TIME = 4102444799
# Large entries are written in chunks that the launcher inflates on several
# threads at once: the deflate stream is fully flushed after every CHUNK_SIZE
# bytes of input (so that each chunk begins on a byte boundary and refers to
# nothing before it) and the central header's extra field, never the local
# one, carries the table of chunks in a block of the private ID CHUNKS_ID:
# per chunk its compressed offset from the entry's first data byte and its
# uncompressed size, 4 little-endian bytes each.  The stream stays one
# ordinary deflate stream that any reader inflates.  archive/zip_format.h
# holds the same constants for the launcher.
CHUNKS_ID = 0x6B63
CHUNK_SIZE = 1 << 20
CHUNKED_FROM = 4 << 20


def entry_time():
    """The time every entry carries, as the fields of a DOS date and time:
    SOURCE_DATE_EPOCH, else FIXED_ENTRY_TIME, taken in UTC so that the time
    zone of the build does not show, and brought into what a DOS date and
    the jar tool can hold."""
    text = os.environ.get("SOURCE_DATE_EPOCH", "")
    if text and not re.fullmatch("[0-9]+", text):
        raise Refused("SOURCE_DATE_EPOCH '%s' is not a number of seconds since 1970" % text)
    seconds = min(max(int(text), FIXED_ENTRY_TIME), LAST_ENTRY_TIME) if text else FIXED_ENTRY_TIME
    return time.gmtime(seconds)[:6]


def entry_info(name, path, when):
    """The entry of a payload file or directory: what the file system tells of
    it beyond its bytes is only whether it is executable (or a directory)."""
    info = zipfile.ZipInfo(name, when)
    info.create_system = 3  # Unix, so that the attributes below read as modes
    if name.endswith("/"):
        info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10  # 0x10: MS-DOS directory
        return info
    st = os.stat(path)
    info.external_attr = (stat.S_IFREG | (0o755 if st.st_mode & 0o111 else 0o644)) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    info.file_size = st.st_size
    return info


class ChunkedDeflate:
    """The compressor zipfile takes for a deflated entry (compress, flush),
    with a full flush after every CHUNK_SIZE bytes of input and the chunks
    recorded as (compressed offset, uncompressed size)."""

    def __init__(self):
        # What zipfile itself takes for a deflated entry.
        self.deflate = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15)
        self.chunks = []
        self.made = 0

    def compress(self, data):
        view = memoryview(data)
        out = []
        while view:
            if not self.chunks or self.chunks[-1][1] == CHUNK_SIZE:
                if self.chunks:
                    out.append(self.deflate.flush(zlib.Z_FULL_FLUSH))
                    self.made += len(out[-1])
                self.chunks.append([self.made, 0])
            take = min(len(view), CHUNK_SIZE - self.chunks[-1][1])
            out.append(self.deflate.compress(view[:take]))
            self.made += len(out[-1])
            self.chunks[-1][1] += take
            view = view[take:]
        return b"".join(out)

    def flush(self):
        return self.deflate.flush()

    def table(self):
        """The extra block of the chunk table."""
        records = b"".join(struct.pack("<II", offset, size) for offset, size in self.chunks)
        return struct.pack("<HH", CHUNKS_ID, len(records)) + records


def write_file_entry(zf, info, src):
    """Writes the file entry info of the open archive zf from the binary
    file src; a deflated entry of CHUNKED_FROM bytes or more in chunks."""
    with zf.open(info, "w") as dst:
        # zipfile's writer compresses through its _compressor; should a
        # later zipfile lack it, the entry goes whole, as any other.
        chunked = None
        if info.compress_type == zipfile.ZIP_DEFLATED and info.file_size >= CHUNKED_FROM and \
                hasattr(dst, "_compressor"):
            chunked = dst._compressor = ChunkedDeflate()
        shutil.copyfileobj(src, dst, COPY_BLOCK)
    # Set once the local header is written for the last time: the table
    # goes into the central header alone.
    if chunked and len(chunked.chunks) > 1:
        info.extra = chunked.table()


def write_archive(zip_path, launcher, image, entries, launcher_names):
    """Writes the archive from the names and bytes alone (in name order),
    so that the same payload gives the same archive whatever the build
    directory, the time zone, the umask, the files' times or the order the
    file system lists them in.  The launcher goes in first under each of
    launcher_names (one or none) as stamped: its image, not its file."""
    when = entry_time()
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED, allowZip64=False) as zf:
        for name in launcher_names:
            zf.writestr(entry_info(name, launcher, when), image)
        for name, path in sorted(entries):
            info = entry_info(name, path, when)
            if name.endswith("/"):
                zf.writestr(info, b"")
                continue
            with open(path, "rb") as src:
                write_file_entry(zf, info, src)


def file_crc(path):
    """The CRC-32 of the file's bytes."""
    crc = 0
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(COPY_BLOCK), b""):
            crc = zlib.crc32(block, crc)
    return crc


def entries_digest(triples):
    """The payload's digest: SHA-256, in hex, over each (name, CRC-32, size)
    in archive order, each as the name's UTF-8 bytes, a NUL, then the CRC-32
    and the size as 4 bytes little-endian.  The launcher computes the same
    from its central directory (--setup-check)."""
    sha = hashlib.sha256()
    for name, crc, size in triples:
        sha.update(name.encode("utf-8") + b"\0" + struct.pack("<II", crc, size))
    return sha.hexdigest()


def payload_digest(entries):
    """The digest of the archive write_archive makes of entries, its
    launcher entry left out (the launcher carries the digest), computed
    from the files before the archive is written."""
    return entries_digest((name, 0, 0) if name.endswith("/")
                          else (name, file_crc(path), os.path.getsize(path))
                          for name, path in sorted(entries))


def archive_digest(zf):
    """The digest of an open archive's entries, its launcher entry left out."""
    return entries_digest((i.filename, i.CRC, i.file_size) for i in zf.infolist()
                          if i.filename != LAUNCHER_ENTRY)


def copy_into(out, path):
    """Appends the file path to the open file out."""
    with open(path, "rb") as src:
        shutil.copyfileobj(src, out, COPY_BLOCK)


def find_archive(path):
    """(file offset of the archive's first byte, entry count) from an END
    record that ends the file exactly (the launcher's placement rule) and
    whose central directory begins with a central header; None without one.
    A plain search for the signature is not enough: the launcher's own code
    holds those four bytes."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        tail_len = min(size, 0xFFFF + END_RECORD_LEN)
        f.seek(size - tail_len)
        tail = f.read(tail_len)
        pos = tail.rfind(END_RECORD)
        while pos >= 0:
            record = tail[pos:pos + END_RECORD_LEN]
            if len(record) == END_RECORD_LEN:
                (_, _, _, _, total, cen_len, cen_off, comment_len) = struct.unpack(
                    "<4sHHHHIIH", record)
                end_pos = size - tail_len + pos
                if (pos + END_RECORD_LEN + comment_len == len(tail)
                        and cen_len <= end_pos and cen_off <= end_pos - cen_len):
                    f.seek(end_pos - cen_len)
                    if total == 0 or f.read(4) == CEN_HEADER:
                        return end_pos - cen_len - cen_off, total
            pos = tail.rfind(END_RECORD, 0, pos)
    return None


def check_entry(zf, info):
    """Raises Refused for an entry the launcher would not extract as it is."""
    problem = entry_name_problem(info.filename)
    if problem:
        raise Refused("entry %r has %s" % (info.filename, problem))
    if info.flag_bits & 0x1:
        raise Refused("entry %r is encrypted" % info.filename)
    if info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
        raise Refused("entry %r is neither stored nor deflated" % info.filename)
    read = 0
    try:
        # zipfile compares the local name with the central one and the CRC
        # at the end of the data.
        with zf.open(info) as data:
            while True:
                block = data.read(COPY_BLOCK)
                if not block:
                    break
                read += len(block)
    except (zipfile.BadZipFile, zlib.error, EOFError, OSError) as e:
        raise Refused("entry %r cannot be read: %s" % (info.filename, e))
    if read != info.file_size:
        raise Refused("entry %r holds %d bytes, the directory says %d"
                      % (info.filename, read, info.file_size))

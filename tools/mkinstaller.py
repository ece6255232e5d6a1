#!/usr/bin/env python3
"""Makes a self-extracting installer: the setup launcher followed by a ZIP
archive of a payload directory, and checks an installer made that way.

    mkinstaller.py --launcher build/setup --payload DIR --output FILE
    mkinstaller.py --check FILE

The archive is written by Python's zipfile into a file of its own and then
appended to a copy of the launcher, so its central directory counts offsets
from the archive's first byte.  The launcher itself goes into the archive's
root as "setup".  A payload the launcher could not run is refused before
anything is written.
"""

import argparse
import os
import struct
import sys
import tempfile
import zipfile
import zlib

MAIN_CLASS = "quorvel.class"
LAUNCHER_ENTRY = "setup"
MAX_ENTRIES = 65534          # the index keeps entry numbers in 16 bits, 0xFFFF ends a chain
MAX_SIZE = 0x7FFFFFFF        # file positions and sizes are signed 32-bit values
END_RECORD = b"PK\x05\x06"
CEN_HEADER = b"PK\x01\x02"
END_RECORD_LEN = 22
COPY_BLOCK = 1 << 20


class Refused(Exception):
    """A payload, launcher or installer the launcher could not use."""


def entry_name_problem(name):
    """Why extraction would refuse the entry name, or None."""
    if not name or name.startswith("/"):
        return "an absolute or empty name"
    parts = name.rstrip("/").split("/")
    if any(p in ("", ".", "..") for p in parts):
        return "a '.', '..' or empty path component"
    try:
        encoded = name.encode("utf-8")
    except UnicodeEncodeError:
        return "bytes that are not UTF-8 (zipfile cannot store them)"
    if len(encoded) > 0xFFFF:
        return "more than 65,535 bytes"
    return None


def collect_payload(payload):
    """The (archive name, path on disk) pairs of the payload, in a stable
    order.  Directories get an entry only when they are empty: extraction
    makes every directory on a file's path anyway."""
    entries = []
    for top, dirs, files in os.walk(payload):
        dirs.sort()
        rel = os.path.relpath(top, payload)
        prefix = "" if rel == "." else rel.replace(os.sep, "/") + "/"
        for d in dirs:
            if os.path.islink(os.path.join(top, d)):
                raise Refused("%s%s is a symbolic link to a directory; copy the tree instead"
                              % (prefix, d))
        if prefix and not dirs and not files:
            entries.append((prefix, top))
        for f in sorted(files):
            path = os.path.join(top, f)
            if not os.path.isfile(path):
                raise Refused("%s%s is not a regular file (or a link to one)" % (prefix, f))
            entries.append((prefix + f, path))
    return entries


def check_payload(payload, entries):
    """Raises Refused when the launcher could not run this payload."""
    if not os.path.isdir(payload):
        raise Refused("payload directory %s does not exist" % payload)
    names = [n for n, _ in entries]
    if MAIN_CLASS not in names:
        raise Refused("no %s at the payload's root: the launcher would not start Java"
                      % MAIN_CLASS)
    if LAUNCHER_ENTRY in names or LAUNCHER_ENTRY + "/" in names:
        raise Refused("the payload already holds %s at its root; the launcher is added by this tool"
                      % LAUNCHER_ENTRY)
    for name in names:
        problem = entry_name_problem(name)
        if problem:
            raise Refused("entry %r has %s, which extraction refuses" % (name, problem))
    if len(names) + 1 > MAX_ENTRIES:
        raise Refused("%d entries (with %s); the launcher reads at most %d"
                      % (len(names) + 1, LAUNCHER_ENTRY, MAX_ENTRIES))
    for name, path in entries:
        if not name.endswith("/") and os.path.getsize(path) > MAX_SIZE:
            raise Refused("%s is larger than %d bytes" % (name, MAX_SIZE))


def check_launcher(launcher):
    if not os.path.isfile(launcher) or not os.access(launcher, os.X_OK):
        raise Refused("launcher %s is not an executable file" % launcher)
    if find_archive(launcher):
        raise Refused("launcher %s already carries an archive; give the bare setup binary"
                      % launcher)


def write_archive(zip_path, launcher, entries):
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED, allowZip64=False) as zf:
        zf.write(launcher, LAUNCHER_ENTRY)
        for name, path in entries:
            zf.write(path, name)


def copy_into(out, path):
    with open(path, "rb") as src:
        while True:
            block = src.read(COPY_BLOCK)
            if not block:
                return
            out.write(block)


def make_installer(launcher, payload, output):
    check_launcher(launcher)
    entries = collect_payload(payload) if os.path.isdir(payload) else []
    check_payload(payload, entries)
    outdir = os.path.dirname(os.path.abspath(output))
    fd, zip_path = tempfile.mkstemp(prefix=".payload-", suffix=".zip", dir=outdir)
    os.close(fd)
    fd, tmp_out = tempfile.mkstemp(prefix=".installer-", dir=outdir)
    os.close(fd)
    try:
        try:
            write_archive(zip_path, launcher, entries)
        except zipfile.LargeZipFile:
            raise Refused("the archive would need ZIP64 records, which the launcher does not read")
        with open(tmp_out, "wb") as out:
            copy_into(out, launcher)
            copy_into(out, zip_path)
        size = os.path.getsize(tmp_out)
        if size > MAX_SIZE:
            raise Refused("the installer would be %d bytes; the launcher reads at most %d"
                          % (size, MAX_SIZE))
        os.chmod(tmp_out, 0o755)
        os.replace(tmp_out, output)
    finally:
        for leftover in (zip_path, tmp_out):
            if os.path.exists(leftover):
                os.unlink(leftover)
    return len(entries) + 1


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


def check_installer(path):
    """Verifies an installer this tool made; returns the entry count."""
    found = find_archive(path)
    if not found:
        raise Refused("no END record ends the file: it carries no archive")
    start, total = found
    if start <= 0:
        raise Refused("no launcher in front of the archive, or a central directory that "
                      "counts offsets from the start of the file (not made by this tool)")
    if os.path.getsize(path) > MAX_SIZE:
        raise Refused("the installer is larger than %d bytes" % MAX_SIZE)
    if total > MAX_ENTRIES:
        raise Refused("%d entries; the launcher reads at most %d" % (total, MAX_ENTRIES))
    try:
        zf = zipfile.ZipFile(path)
    except zipfile.BadZipFile as e:
        raise Refused("the archive cannot be read: %s" % e)
    with zf:
        infos = zf.infolist()
        names = [i.filename for i in infos]
        for required in (MAIN_CLASS, LAUNCHER_ENTRY):
            if required not in names:
                raise Refused("no %s at the archive's root" % required)
        for info in infos:
            check_entry(zf, info)
        with open(path, "rb") as f:
            prefix = f.read(start)
        if zf.read(LAUNCHER_ENTRY) != prefix:
            raise Refused("the %s entry differs from the launcher in front of the archive"
                          % LAUNCHER_ENTRY)
    return len(infos)


def check_entry(zf, info):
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


def main(argv):
    parser = argparse.ArgumentParser(description="Make or check a self-extracting installer.")
    parser.add_argument("--launcher", help="the setup binary, without an archive")
    parser.add_argument("--payload", help="the payload directory (quorvel.class at its root)")
    parser.add_argument("--output", help="the installer file to write")
    parser.add_argument("--check", metavar="INSTALLER", help="verify an installer and exit")
    args = parser.parse_args(argv)
    try:
        if args.check:
            count = check_installer(args.check)
            print("%s: %d entries, all readable, all CRCs right" % (args.check, count))
            return 0
        if not (args.launcher and args.payload and args.output):
            parser.error("--launcher, --payload and --output are required (or --check)")
        count = make_installer(args.launcher, args.payload, args.output)
        print("%s: %d entries" % (args.output, count))
        return 0
    except Refused as e:
        print("mkinstaller: error: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

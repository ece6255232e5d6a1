#!/usr/bin/env python3
"""Makes a self-extracting installer: the setup launcher followed by a ZIP
archive of a payload directory, and checks an installer made that way.

    mkinstaller.py --launcher build/setup --payload DIR --output FILE [settings]
    mkinstaller.py --launcher build/setup --output FILE settings
    mkinstaller.py --arch aarch64 --payload DIR --output FILE [settings]
    mkinstaller.py --launcher-for aarch64
    mkinstaller.py --check FILE
    mkinstaller.py --check-profile min=11 max=17 grace=10

The launcher's profile lives in its profile area, an ELF section of fixed
size (SECTION) that holds a header and key=value records (the layout is in
profile/profile_area.h).  The settings (--java-min-version and the
others) are written into a copy of the launcher, with a new checksum; without
any, the area is left as it is.  Without --payload the stamped launcher alone
is written.  The archive is written by Python's zipfile into a file of its
own and then appended to the launcher, so its central directory counts
offsets from the archive's first byte.  The launcher itself goes into the
archive's root as "setup".  A payload the launcher could not run is refused
before anything is written, and so is a runtime under package/jre that the
launcher's runtime test would refuse: the launcher's profile (its version
rule and main class) and its Java architecture are read from its area.  The
build asks --check-profile before it makes a launcher, so that what a Java
version may look like, and how a range is compared, is written here only
(the launcher's own test in C++ aside).
"""

import argparse
import os
import re
import shutil
import stat
import struct
import sys
import tempfile
import time
import zipfile
import zlib

MAIN_CLASS = "quorvel.class"
UNINSTALL_CLASS = "quorvel_uninstall.class"
LAUNCHER_ENTRY = "setup"
MAX_ENTRIES = 65534          # the index keeps entry numbers in 16 bits, 0xFFFF ends a chain
MAX_SIZE = 0x7FFFFFFF        # file positions and sizes are signed 32-bit values
END_RECORD = b"PK\x05\x06"
CEN_HEADER = b"PK\x01\x02"
END_RECORD_LEN = 22
COPY_BLOCK = 1 << 20
# The profile area (profile/profile_area.h): the section's name, the header
# (magic, layout version, record bytes, CRC-32, all little-endian) and the
# keys a record may have.
SECTION = b".setup_profile"
AREA_MAGIC = b"SETUPPRF"
AREA_LAYOUT = 1
AREA_HEADER = struct.Struct("<8sIII")
RECORD_KEY = re.compile(r"[a-z0-9_.]+")
PAYLOAD_RUNTIME = "package/jre"
# A Java version as a profile names it ("11", "17.0.2", "1.8.0_392"); a
# runtime's version text begins with one ("21.0.1+12").
VERSION = re.compile(r"[0-9]+(?:[._][0-9]+)*")
MAX_GRACE = 3600
# --check-profile's fields, as the build names them, and the records they are.
CHECK_FIELDS = {"min": "java_min_version", "max": "java_max_version", "grace": "grace_seconds"}
# The settings a product chooses: record key, option, argparse's arguments.
# The option's value is the record's (a flag's is "1").
SETTINGS = [
    ("java_min_version", "--java-min-version",
     dict(metavar="VERSION", help="a range rule from this Java version; '' for the classic table")),
    ("java_max_version", "--java-max-version",
     dict(metavar="VERSION", help="the range's highest Java version; '' for none")),
    ("uninstaller", "--uninstaller",
     dict(action="store_const", const="1", help="the uninstaller: main class quorvel_uninstall")),
    ("grace_seconds", "--grace-seconds",
     dict(metavar="SECONDS", help="status window time once Java runs")),
    ("pass_arguments", "--pass-arguments",
     dict(action="store_const", const="1",
          help="'--' ends the launcher's options; what follows reaches the installer as typed")),
    ("file_modes", "--file-modes",
     dict(action="store_const", const="1",
          help="extracted files keep the modes the archive records (no setuid, setgid or "
               "sticky bit, no writing by others, always readable and writable by the owner)")),
]
# The on/off settings, whose records are 0 or 1.
FLAGS = ("uninstaller", "pass_arguments", "file_modes")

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
        return ("bytes that are not UTF-8: an archive name is UTF-8 (or CP437), so these "
                "bytes cannot be stored as they are and the installer would see another name")
    if len(encoded) > 0xFFFF:
        return "more than 65,535 bytes"
    return None


def unreadable(error):
    """os.walk's error handler: a directory that cannot be listed would be
    left out of the payload without a word."""
    raise Refused("%s cannot be read: %s" % (error.filename, error.strerror))


def is_inside(path, folder):
    """Whether path, all links resolved, lies within folder (or is it)."""
    real, top = os.path.realpath(path), os.path.realpath(folder)
    return real == top or real.startswith(top.rstrip(os.sep) + os.sep)


def check_payload_file(payload, name, path):
    """Raises Refused for a payload file the installer must not carry as it is."""
    if os.path.islink(path) and not is_inside(path, payload):
        raise Refused("%s is a symbolic link to %s, outside the payload" % (name, os.readlink(path)))
    if not os.path.isfile(path):
        raise Refused("%s is not a regular file (or a link to one)" % name)
    if not os.access(path, os.R_OK):
        raise Refused("%s cannot be read" % name)


def collect_payload(payload):
    """The (archive name, path on disk) pairs of the payload, in a stable
    order.  Directories get an entry only when they are empty: extraction
    makes every directory on a file's path anyway."""
    entries = []
    for top, dirs, files in os.walk(payload, onerror=unreadable):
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
            check_payload_file(payload, prefix + f, path)
            entries.append((prefix + f, path))
    return entries


def check_payload(payload, entries, main_file=MAIN_CLASS):
    """Raises Refused when the launcher could not run this payload."""
    if not os.path.isdir(payload):
        raise Refused("payload directory %s does not exist" % payload)
    names = [n for n, _ in entries]
    if main_file not in names:
        raise Refused("no %s at the payload's root: the launcher would not start Java" % main_file)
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


def elf_sections(data):
    """(name, type, file offset, size) of each section of the ELF image at
    the start of data, either class and either byte order."""
    if len(data) < 64 or data[:4] != b"\x7fELF" or data[4] not in (1, 2) or data[5] not in (1, 2):
        raise Refused("not an ELF file")
    order = "<" if data[5] == 1 else ">"
    if data[4] == 2:
        (table,) = struct.unpack_from(order + "Q", data, 0x28)
        entsize, count, names = struct.unpack_from(order + "HHH", data, 0x3A)
        entry = struct.Struct(order + "IIQQQQ")  # name, type, flags, address, offset, size
    else:
        (table,) = struct.unpack_from(order + "I", data, 0x20)
        entsize, count, names = struct.unpack_from(order + "HHH", data, 0x2E)
        entry = struct.Struct(order + "IIIIII")
    try:
        if entsize < entry.size:
            raise IndexError
        headers = [entry.unpack_from(data, table + i * entsize) for i in range(count)]
        _, _, _, _, names_at, names_size = headers[names]
    except (struct.error, IndexError):
        raise Refused("its ELF section headers are damaged")
    strings = data[names_at:names_at + names_size]
    for name_at, kind, _, _, offset, size in headers:
        end = strings.find(b"\0", name_at)
        yield strings[name_at:end if end >= 0 else len(strings)], kind, offset, size


def find_area(data):
    """(file offset, size) of the profile area in the launcher image data."""
    for name, kind, offset, size in elf_sections(data):
        if name == SECTION:
            if kind != 1 or offset + size > len(data) or size < AREA_HEADER.size:
                raise Refused("its %s section holds no profile area" % SECTION.decode())
            return offset, size
    raise Refused("it has no profile area (an ELF section %s); it is no setup launcher of "
                  "this version" % SECTION.decode())


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            code = text[i + 1:i + 2]
            if code not in ("n", "\\"):
                raise Refused("a value with the escape \\%s" % code)
            c = "\n" if code == "n" else "\\"
            i += 1
        out.append(c)
        i += 1
    return "".join(out)


def escape(value):
    return value.replace("\\", "\\\\").replace("\n", "\\n")


def decode_area(area):
    """The records of a profile area as a dict, in their order."""
    magic, layout, length, checksum = AREA_HEADER.unpack_from(area)
    if magic != AREA_MAGIC:
        raise Refused("no profile area magic")
    if layout != AREA_LAYOUT:
        raise Refused("profile area layout %d, this tool writes %d" % (layout, AREA_LAYOUT))
    records = area[AREA_HEADER.size:AREA_HEADER.size + length]
    if length > len(area) - AREA_HEADER.size or zlib.crc32(records) != checksum:
        raise Refused("the profile area's checksum is wrong")
    if area[AREA_HEADER.size + length:].strip(b"\0"):
        raise Refused("bytes behind the profile area's records")
    if b"\0" in records or (records and not records.endswith(b"\n")):
        raise Refused("a profile record without its newline, or with a NUL")
    profile = {}
    try:
        lines = records.decode("utf-8").split("\n")[:-1]
    except UnicodeDecodeError:
        raise Refused("profile records that are not UTF-8")
    for line in lines:
        key, equals, value = line.partition("=")
        if not equals or not RECORD_KEY.fullmatch(key) or key in profile:
            raise Refused("the profile record %r" % line)
        profile[key] = unescape(value)
    return profile


def encode_area(profile, size):
    """A profile area of size bytes holding the profile's records."""
    records = "".join("%s=%s\n" % (key, escape(value)) for key, value in profile.items())
    data = records.encode("utf-8")
    if AREA_HEADER.size + len(data) > size:
        raise Refused("the profile takes %d bytes; the launcher's area holds %d"
                      % (AREA_HEADER.size + len(data), size))
    header = AREA_HEADER.pack(AREA_MAGIC, AREA_LAYOUT, len(data), zlib.crc32(data))
    return header + data + bytes(size - AREA_HEADER.size - len(data))


def profile_of(data, launcher):
    """The profile in the area of the launcher image data (the file
    launcher's), as a dict of its records."""
    try:
        offset, size = find_area(data)
        return decode_area(data[offset:offset + size])
    except Refused as e:
        raise Refused("%s: %s" % (launcher, e))


def read_profile(launcher, size=None):
    """The profile of the launcher file (its first size bytes)."""
    with open(launcher, "rb") as f:
        return profile_of(f.read(size), launcher)


def stamped_launcher(launcher, settings):
    """The launcher's bytes with the settings (a dict of record values)
    written into its area, and the profile it then carries; without
    settings, the launcher as it is."""
    with open(launcher, "rb") as f:
        data = f.read()
    profile = profile_of(data, launcher)
    if not settings:
        return data, profile
    for key in settings:
        if key not in profile:
            raise Refused("launcher %s has no %s setting; it is older than this tool"
                          % (launcher, key))
    profile.update(settings)
    check_profile(profile)
    offset, size = find_area(data)
    return data[:offset] + encode_area(profile, size) + data[offset + size:], profile


def profile_fields(fields):
    """The name=value fields of --check-profile as a profile dict."""
    for field in fields:
        if "=" not in field:
            raise Refused("profile field %r is not name=value" % field)
    named = dict(field.split("=", 1) for field in fields)
    unknown = sorted(set(named) - set(CHECK_FIELDS))
    if unknown:
        raise Refused("unknown profile field %s" % unknown[0])
    return {CHECK_FIELDS[name]: value for name, value in named.items()}


def version_parts(text):
    """The numbers of a Java version in either scheme, as the launcher reads
    them: "1.8.0_392" is [8, 0, 392], "21.0.1+12" is [21, 0, 1]."""
    found = VERSION.match(text)
    if not found:
        return []
    parts = [int(p) for p in re.split(r"[._]", found.group(0))]
    return parts[1:] if len(parts) >= 2 and parts[0] == 1 else parts


def compare(a, b, count):
    pad = lambda p: p[:count] + [0] * (count - len(p[:count]))
    return (pad(a) > pad(b)) - (pad(a) < pad(b))


def in_range(version, low, high):
    """The launcher's range rule; the maximum bounds only the parts it names."""
    v, lo = version_parts(version), version_parts(low)
    if not v or compare(v, lo, max(len(v), len(lo))) < 0:
        return False
    return not high or compare(v, version_parts(high), len(version_parts(high))) <= 0


def check_profile(profile):
    """Raises Refused when a launcher cannot run with this profile (its
    records; a version "" for none)."""
    low, high = profile.get("java_min_version", ""), profile.get("java_max_version", "")
    grace = profile.get("grace_seconds", "")
    for version in (low, high):
        if version and not VERSION.fullmatch(version):
            raise Refused("'%s' is not a Java version such as 11, 17.0.2 or 1.8.0_392" % version)
    if high and not low:
        raise Refused("a maximum Java version needs a minimum")
    # A range that does not hold its own minimum is empty.
    if high and not in_range(low, low, high):
        raise Refused("the maximum Java version %s is below the minimum %s" % (high, low))
    if not re.fullmatch("[0-9]+", grace) or int(grace) > MAX_GRACE:
        raise Refused("the grace period '%s' is not a number of seconds from 0 to %d"
                      % (grace, MAX_GRACE))
    for flag in FLAGS:
        if profile.get(flag, "0") not in ("0", "1"):
            raise Refused("the %s setting '%s' is neither 0 nor 1" % (flag, profile[flag]))


def runtime_home(directory, profile):
    """The runtime home the launcher's test derives from directory, or the
    reason it refuses it."""
    arch = profile.get("java_arch")
    places = (["lib/%s/libjava.so" % arch] if arch else []) + (
        ["lib/libjava.so"] if profile.get("java_min_version") else [])
    if not places:
        return None, "the launcher's architecture is unknown"
    for home in (directory, os.path.join(directory, "jre")):
        if any(os.path.isfile(os.path.join(home, p)) for p in places):
            java = os.path.join(home, "bin", "java")
            if not (os.path.isfile(java) and os.access(java, os.X_OK)):
                return None, "its bin/java is not an executable file"
            return home, None
    return None, "it has no %s" % " or ".join(places)


def main_class(profile):
    """The class file the launcher starts."""
    return UNINSTALL_CLASS if profile.get("uninstaller") == "1" else MAIN_CLASS


def release_version(home):
    """JAVA_VERSION from the runtime's release file, or None."""
    for path in (os.path.join(home, "release"), os.path.join(os.path.dirname(home), "release")):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    if line.startswith("JAVA_VERSION="):
                        return line.split("=", 1)[1].strip().strip('"')
        except OSError:
            continue
    return None


def check_payload_runtime(payload, profile):
    """Raises Refused when the launcher would refuse the payload's runtime."""
    directory = os.path.join(payload, PAYLOAD_RUNTIME)
    if not os.path.isdir(directory):
        return
    home, problem = runtime_home(directory, profile)
    if problem:
        raise Refused("%s would not pass the launcher's runtime test: %s"
                      % (PAYLOAD_RUNTIME, problem))
    version = release_version(home)
    low, high = profile.get("java_min_version"), profile.get("java_max_version")
    if low and version and not in_range(version, low, high):
        raise Refused("%s is Java %s (its release file), outside the launcher's range %s"
                      % (PAYLOAD_RUNTIME, version,
                         "%s to %s" % (low, high) if high else "from " + low))


def describe_profile(profile):
    """One line on what the launcher accepts and does."""
    low, high = profile.get("java_min_version"), profile.get("java_max_version")
    rule = ("Java %s to %s" % (low, high) if high else "Java %s and later" % low) if low \
        else "Java 1.4.1 to 1.9 (the classic table)"
    return "%s, %s, %s s grace, Java architecture %s%s%s" % (
        rule, "uninstaller" if profile.get("uninstaller") == "1" else "installer",
        profile.get("grace_seconds", "?"), profile.get("java_arch", "?"),
        ", arguments after -- passed on" if profile.get("pass_arguments") == "1" else "",
        ", recorded file modes" if profile.get("file_modes") == "1" else "")


# The launchers that ship, one per Java architecture (scripts/build-launchers.sh
# builds them): <dir>/launchers/<arch>/setup in the installed package, whose
# tools/ holds this file, or <dir>/build-launchers/<arch>/setup in the source
# tree.
SHIPPED_LAUNCHER_DIRS = ("launchers", "build-launchers")


def shipped_launcher(arch):
    """The path of the launcher that ships for the Java architecture arch."""
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    places = [os.path.join(top, folder, arch, LAUNCHER_ENTRY) for folder in SHIPPED_LAUNCHER_DIRS]
    for path in places:
        if os.path.isfile(path):
            built_for = read_profile(path).get("java_arch")
            if built_for != arch:
                raise Refused("%s is a launcher for %s, not %s" % (path, built_for, arch))
            return path
    raise Refused("no launcher for %s (looked for %s); scripts/build-launchers.sh %s builds it"
                  % (arch, " and ".join(places), arch))


def check_launcher(launcher):
    if not os.path.isfile(launcher) or not os.access(launcher, os.X_OK):
        raise Refused("launcher %s is not an executable file" % launcher)
    if find_archive(launcher):
        raise Refused("launcher %s already carries an archive; give the bare setup binary"
                      % launcher)


# Entry times without SOURCE_DATE_EPOCH: 1980-01-01 00:00:02 UTC, the earliest
# time the jar tool takes and a DOS time holds, so that the sample's jars and
# the installer carry the same one; the latest time both hold bounds the
# other end.
FIXED_ENTRY_TIME = 315532802
LAST_ENTRY_TIME = 4102444799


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


def write_archive(zip_path, launcher, image, entries):
    """Writes the archive from the names and bytes alone (in name order),
    so that the same payload gives the same archive whatever the build
    directory, the time zone, the umask, the files' times or the order the
    file system lists them in.  The launcher goes in as stamped: its image,
    not its file."""
    when = entry_time()
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED, allowZip64=False) as zf:
        zf.writestr(entry_info(LAUNCHER_ENTRY, launcher, when), image)
        for name, path in sorted(entries):
            info = entry_info(name, path, when)
            if name.endswith("/"):
                zf.writestr(info, b"")
                continue
            with open(path, "rb") as src, zf.open(info, "w") as dst:
                shutil.copyfileobj(src, dst, COPY_BLOCK)


def copy_into(out, path):
    with open(path, "rb") as src:
        while True:
            block = src.read(COPY_BLOCK)
            if not block:
                return
            out.write(block)


def write_launcher(launcher, output, settings):
    """Writes the launcher with the settings in its area to output (which may
    be the launcher itself); returns the profile it carries."""
    check_launcher(launcher)
    image, profile = stamped_launcher(launcher, settings)
    outdir = os.path.dirname(os.path.abspath(output))
    os.makedirs(outdir, exist_ok=True)
    fd, tmp_out = tempfile.mkstemp(prefix=".launcher-", dir=outdir)
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(image)
        os.chmod(tmp_out, 0o755)
        os.replace(tmp_out, output)
    finally:
        if os.path.exists(tmp_out):
            os.unlink(tmp_out)
    return profile


def make_installer(launcher, payload, output, settings=None):
    """Writes the installer; returns its entry count and the profile its
    launcher carries."""
    check_launcher(launcher)
    if os.path.isdir(payload) and is_inside(os.path.dirname(os.path.abspath(output)), payload):
        raise Refused("output %s lies inside the payload directory, which would take it in"
                      % output)
    image, profile = stamped_launcher(launcher, settings)
    entries = collect_payload(payload) if os.path.isdir(payload) else []
    check_payload(payload, entries, main_class(profile))
    check_payload_runtime(payload, profile)
    outdir = os.path.dirname(os.path.abspath(output))
    os.makedirs(outdir, exist_ok=True)
    fd, zip_path = tempfile.mkstemp(prefix=".payload-", suffix=".zip", dir=outdir)
    os.close(fd)
    fd, tmp_out = tempfile.mkstemp(prefix=".installer-", dir=outdir)
    os.close(fd)
    try:
        try:
            write_archive(zip_path, launcher, image, entries)
        except zipfile.LargeZipFile:
            raise Refused("the archive would need ZIP64 records, which the launcher does not read")
        with open(tmp_out, "wb") as out:
            out.write(image)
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
    return len(entries) + 1, profile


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
    """Verifies an installer this tool made; returns the entry count and
    the profile of its launcher."""
    # Opening a FIFO or a device would wait or read without end.
    if not stat.S_ISREG(os.stat(path).st_mode):
        raise Refused("%s is not a regular file" % path)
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
    profile = read_profile(path, start)
    with zf:
        infos = zf.infolist()
        names = [i.filename for i in infos]
        for required in (main_class(profile), LAUNCHER_ENTRY):
            if required not in names:
                raise Refused("no %s at the archive's root" % required)
        for info in infos:
            check_entry(zf, info)
        with open(path, "rb") as f:
            prefix = f.read(start)
        if zf.read(LAUNCHER_ENTRY) != prefix:
            raise Refused("the %s entry differs from the launcher in front of the archive"
                          % LAUNCHER_ENTRY)
    return len(infos), profile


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


def print_profile(profile):
    print("profile: %s" % describe_profile(profile))
    for key, value in profile.items():
        print("  %s=%s" % (key, escape(value)))


def main(argv):
    parser = argparse.ArgumentParser(description="Make or check a self-extracting installer.")
    parser.add_argument("--launcher", help="the setup binary, without an archive")
    parser.add_argument("--arch", help="instead of --launcher: the launcher that ships for this "
                        "Java architecture (amd64, aarch64, ...)")
    parser.add_argument("--launcher-for", metavar="ARCH",
                        help="print the path of the launcher that ships for ARCH and exit")
    parser.add_argument("--payload", help="the payload directory (quorvel.class at its root); "
                        "without it, the launcher with its settings is written")
    parser.add_argument("--output", help="the installer (or launcher) file to write")
    parser.add_argument("--check", metavar="INSTALLER",
                        help="verify an installer, print its profile and exit")
    parser.add_argument("--check-profile", nargs="+", metavar="NAME=VALUE",
                        help="refuse a launcher profile (min, max, grace) that makes no sense")
    settings = parser.add_argument_group("profile settings, written into the launcher's area")
    for key, option, kwargs in SETTINGS:
        settings.add_argument(option, dest=key, **kwargs)
    args = parser.parse_args(argv)
    chosen = {key: getattr(args, key) for key, _, _ in SETTINGS if getattr(args, key) is not None}
    try:
        if args.check_profile:
            check_profile(profile_fields(args.check_profile))
            return 0
        if args.check:
            count, profile = check_installer(args.check)
            print("%s: %d entries, all readable, all CRCs right" % (args.check, count))
            print_profile(profile)
            return 0
        if args.launcher_for:
            print(shipped_launcher(args.launcher_for))
            return 0
        if args.arch:
            if args.launcher:
                parser.error("give --launcher or --arch, not both")
            args.launcher = shipped_launcher(args.arch)
        if not (args.launcher and args.output):
            parser.error("--launcher and --output are required (or --check)")
        if not args.payload:
            profile = write_launcher(args.launcher, args.output, chosen)
            print("%s: launcher: %s" % (args.output, describe_profile(profile)))
            return 0
        count, profile = make_installer(args.launcher, args.payload, args.output, chosen)
        print("%s: %d entries; launcher: %s" % (args.output, count, describe_profile(profile)))
        return 0
    except Refused as e:
        print("mkinstaller: error: %s" % e, file=sys.stderr)
        return 1
    except OSError as e:
        # A file that vanished or cannot be read or written: one line, no trace.
        where = " (%s)" % e.filename if e.filename else ""
        print("mkinstaller: error: %s%s" % (e.strerror or e, where), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

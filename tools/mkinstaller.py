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
import collections
import io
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
# The classic class-path entry, which a payload may leave out as it always
# could; every other entry a profile names must be in the payload.
CLASSIC_JAR = "package/PackageFormat.jar"
# The system property that tells the installer its own file, when the
# profile's installer_property is 1.
INSTALLER_PROPERTY = "setup.installer"
# The launcher's bounds on the names (profile/profile.cc).
MAX_CLASS_NAME_BYTES = 512
MAX_TITLE_BYTES = 256
MAX_ADDRESS_BYTES = 1024
# Java options that would choose another class path or another thing to
# start than the launcher's: CLASS_PATH and MAIN_CLASS say those.
START_OPTIONS = ("-cp", "-classpath", "--class-path", "-jar", "-m", "--module")
START_PREFIXES = ("-Djava.class.path=", "--class-path=", "--module=")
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
# The launcher's catalog (messages/catalog.h): each text an entry holds of its
# own is exported as a data object catalog_<language>_<key>, read through
# the dynamic symbol table (SHT_DYNSYM) as an object (STT_OBJECT).
CATALOG_SYMBOL = re.compile(rb"catalog_([a-z]{2})_([a-z0-9_]+)")
ENGLISH = "en"
SHT_NOBITS, SHT_DYNSYM, STT_OBJECT, SHN_LORESERVE = 8, 11, 1, 0xFF00
# A product's texts: records text.<language>.<key>, which --messages writes
# from a file of lines "<language>.<key> = <text>" (docs/installer-contract.md).
TEXT_PREFIX = "text."
MESSAGE_NAME = re.compile(r"([a-z]+)\.([a-z0-9_]+)")
# The escapes of a record's value, and those of a messages file's text.
AREA_ESCAPES = {"n": "\n", "\\": "\\"}
MESSAGE_ESCAPES = dict(AREA_ESCAPES, s=" ")
# A printf conversion as the launcher's placeholder rule reads one
# (messages/placeholders.cc): flags, width, precision, length, conversion.
CONVERSION = re.compile(r"%[-+ #0'I]*(?:\*|[0-9]*)(?:\.(?:\*|[0-9]*))?(?:hh|ll|[hlLqjzZt])?"
                        r"[diouxXeEfFgGaAcCsSpnm]")
# --check-profile's fields, as the build names them, and the records they are.
CHECK_FIELDS = {"min": "java_min_version", "max": "java_max_version", "grace": "grace_seconds"}
# The settings a product chooses: record key, option, argparse's arguments.
# The option's value is the record's (a flag's is "1"); --messages' is a
# file whose texts become the family of records TEXT_PREFIX + name.
SETTINGS = [
    ("java_min_version", "--java-min-version",
     dict(metavar="VERSION", help="a range rule from this Java version; '' for the classic table")),
    ("java_max_version", "--java-max-version",
     dict(metavar="VERSION", help="the range's highest Java version; '' for none")),
    ("uninstaller", "--uninstaller",
     dict(action="store_const", const="1", help="the uninstaller: main class quorvel_uninstall")),
    ("grace_seconds", "--grace-seconds",
     dict(metavar="SECONDS", help="status window time once Java runs")),
    ("quiet_silent", "--quiet-silent",
     dict(metavar="auto|on|off", help="-silent writes no status lines (auto: with a range)")),
    ("end_with_java", "--end-with-java",
     dict(metavar="auto|on|off",
          help="the grace period ends when Java has ended (auto: with a range)")),
    ("remove_leftovers", "--remove-leftovers",
     dict(metavar="auto|on|off", help="a failed run removes its work directory, and a run "
          "those that earlier runs left (auto: with a range)")),
    (TEXT_PREFIX, "--messages",
     dict(metavar="FILE", help="UTF-8 lines <language>.<key> = <text> that replace catalog texts")),
    ("main_class", "--main-class",
     dict(metavar="CLASS", help="the installer's main class, a binary name such as "
          "com.acme.setup.Main; '' for quorvel (quorvel_uninstall for the uninstaller)")),
    ("class_path", "--class-path",
     dict(metavar="ENTRY", action="append", help="a class-path entry inside the payload, after "
          "the work directory; repeated for more, '' alone for none (default %s)" % CLASSIC_JAR)),
    ("java_options", "--java-options",
     dict(metavar="OPTION", action="append", help="a Java option where -Xmx256m stands, written "
          "--java-options=-Xmx512m; repeated for more, '' alone for none")),
    ("title", "--title",
     dict(metavar="TEXT", help="the product's name in the window and the texts; '' for the "
          "catalog's (Setup)")),
    ("download_url", "--download-url",
     dict(metavar="URL", help="the address in the usage text shown when no Java is found")),
    ("utf8_output", "--utf8-output",
     dict(metavar="auto|on|off",
          help="a UTF-8 locale keeps its code set: texts in UTF-8 (auto: with a range)")),
    ("modern_texts", "--modern-texts",
     dict(metavar="auto|on|off",
          help="the reviewed Spanish and Japanese texts (auto: with a range)")),
    ("modern_discovery", "--modern-discovery",
     dict(metavar="auto|on|off", help="find installed Java as today's systems hold it (links "
          "resolved, today's kits, /usr/lib/jvm and the like; a refused -javahome told, never "
          "replaced); auto: with a version range")),
    ("installed_first", "--installed-first",
     dict(metavar="on|off", help="choose installed Java runtimes before the payload's")),
    ("usable_tmpdir", "--usable-tmpdir",
     dict(metavar="auto|on|off", help="check the temporary directory before extracting (noexec, "
          "path length), fall back to TMPDIR, the runtime or cache directory, and honour TMPDIR "
          "(auto: with a range)")),
    ("pass_arguments", "--pass-arguments",
     dict(action="store_const", const="1",
          help="'--' ends the launcher's options; what follows reaches the installer as typed")),
    ("file_modes", "--file-modes",
     dict(action="store_const", const="1",
          help="extracted files keep the modes the archive records (no setuid, setgid or "
               "sticky bit, no writing by others, always readable and writable by the owner)")),
]
# The settings that switch a behaviour of today's launchers on or off; auto
# is on exactly when the profile has a version range.
SWITCHES = ("quiet_silent", "end_with_java", "remove_leftovers", "utf8_output", "modern_texts",
            "modern_discovery", "usable_tmpdir")
SWITCH_VALUES = ("auto", "on", "off")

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


def check_payload(payload, entries, profile):
    """Raises Refused when the launcher could not run this payload."""
    if not os.path.isdir(payload):
        raise Refused("payload directory %s does not exist" % payload)
    names = [n for n, _ in entries]
    paths = dict(entries)
    problem = names_problem(profile, set(names), lambda name: open(paths[name], "rb"), "payload")
    if problem:
        raise Refused(problem)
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


Section = collections.namedtuple("Section", "name kind address offset size link entsize")


def elf_class(data):
    """struct's byte-order sign for the ELF image at the start of data, and
    whether it is of the 64-bit class."""
    if len(data) < 64 or data[:4] != b"\x7fELF" or data[4] not in (1, 2) or data[5] not in (1, 2):
        raise Refused("not an ELF file")
    return ("<" if data[5] == 1 else ">"), data[4] == 2


def elf_sections(data):
    """The Sections of the ELF image at the start of data, in the order of
    its section headers, either class and either byte order."""
    order, wide = elf_class(data)
    if wide:
        (table,) = struct.unpack_from(order + "Q", data, 0x28)
        entsize, count, names = struct.unpack_from(order + "HHH", data, 0x3A)
        # name, type, flags, address, offset, size, link, info, alignment, entry size
        entry = struct.Struct(order + "IIQQQQIIQQ")
    else:
        (table,) = struct.unpack_from(order + "I", data, 0x20)
        entsize, count, names = struct.unpack_from(order + "HHH", data, 0x2E)
        entry = struct.Struct(order + "IIIIIIIIII")
    try:
        if entsize < entry.size:
            raise IndexError
        headers = [entry.unpack_from(data, table + i * entsize) for i in range(count)]
        names_at, names_size = headers[names][4:6]
    except (struct.error, IndexError):
        raise Refused("its ELF section headers are damaged")
    strings = data[names_at:names_at + names_size]
    sections = []
    for name_at, kind, _, address, offset, size, link, _, _, size_of_entry in headers:
        end = strings.find(b"\0", name_at)
        sections.append(Section(strings[name_at:end if end >= 0 else len(strings)], kind,
                                address, offset, size, link, size_of_entry))
    return sections


def exported_objects(data, pattern):
    """(name match, bytes) of each data object that the ELF image data
    exports under a name pattern matches in full."""
    order, wide = elf_class(data)
    symbol = struct.Struct(order + ("IBBHQQ" if wide else "IIIBBH"))
    sections = elf_sections(data)
    for table in sections:
        if table.kind != SHT_DYNSYM:
            continue
        if table.entsize < symbol.size or table.link >= len(sections):
            raise Refused("its dynamic symbol table is damaged")
        strings = data[sections[table.link].offset:][:sections[table.link].size]
        for at in range(table.offset, table.offset + table.size - symbol.size + 1, table.entsize):
            fields = symbol.unpack_from(data, at)
            name_at, info, index, value, size = (
                (fields[0], fields[1], fields[3], fields[4], fields[5]) if wide else
                (fields[0], fields[3], fields[5], fields[1], fields[2]))
            end = strings.find(b"\0", name_at)
            found = pattern.fullmatch(strings[name_at:end]) if end >= 0 else None
            if not found or info & 0xF != STT_OBJECT:
                continue
            holder = sections[index] if 0 < index < min(len(sections), SHN_LORESERVE) else None
            if (not holder or holder.kind == SHT_NOBITS or value < holder.address
                    or value + size > holder.address + holder.size
                    or holder.offset + holder.size > len(data)):
                raise Refused("its symbol %s lies outside the file" % found.group(0).decode())
            start = holder.offset + value - holder.address
            yield found, data[start:start + size]


def catalog_of(data, launcher):
    """The built-in catalog of the launcher image data (the file
    launcher's) as {language: {key: text}}, read from the texts it exports:
    a language without a text of its own for an English key shows the
    English one, as the launcher's lookup does."""
    own = {}
    for found, raw in exported_objects(data, CATALOG_SYMBOL):
        language, key = found.group(1).decode(), found.group(2).decode()
        try:
            if not raw.endswith(b"\0"):
                raise UnicodeError
            own.setdefault(language, {})[key] = raw[:-1].decode("utf-8")
        except UnicodeError:
            raise Refused("%s: its catalog text %s.%s is damaged" % (launcher, language, key))
    if ENGLISH not in own:
        raise Refused("%s exports no catalog texts; it is older than this tool" % launcher)
    return {language: dict(own[ENGLISH], **texts) for language, texts in own.items()}


def conversions(text):
    """The printf conversions of text in order, each as written ("%s",
    "%-5d"); "%%" is none.  None when a "%" begins no conversion."""
    found, at = [], text.find("%")
    while at >= 0:
        if text.startswith("%%", at):
            at = text.find("%", at + 2)
            continue
        conversion = CONVERSION.match(text, at)
        if not conversion:
            return None
        found.append(conversion.group(0))
        at = text.find("%", conversion.end())
    return found


def same_placeholders(text, original):
    """The launcher's rule for a text in place of original: the same
    conversions, in the same order, each written alike."""
    mine = conversions(text)
    return mine is not None and mine == conversions(original)


def shown_placeholders(text):
    found = conversions(text)
    if found is None:
        return "a '%' that begins no placeholder"
    return " ".join(found) if found else "none"


def text_problem(catalog, language, key, text):
    """Why the launcher would refuse text in place of its text of key in
    language, or None."""
    if language not in catalog:
        return "no language %s in the launcher's catalog (it has %s)" % (
            language, ", ".join(sorted(catalog)))
    original = catalog[language].get(key)
    if original is None:
        return "no text %s.%s in the launcher's catalog" % (language, key)
    if "\0" in text:
        return "%s.%s holds a NUL" % (language, key)
    if not same_placeholders(text, original):
        return "%s.%s has the placeholders %s; the launcher's text has %s" % (
            language, key, shown_placeholders(text), shown_placeholders(original))
    return None


def read_messages(path, catalog):
    """The records of the messages file path, each checked against the
    launcher's catalog."""
    with open(path, "rb") as f:
        raw = f.read()
    try:
        lines = raw.decode("utf-8-sig").split("\n")
    except UnicodeDecodeError as e:
        raise Refused("%s:%d: not UTF-8" % (path, raw[:e.start].count(b"\n") + 1))
    records, first = {}, {}
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, equals, text = line.partition("=")
        named = MESSAGE_NAME.fullmatch(name.strip())
        if not equals or not named:
            raise Refused("%s:%d: not <language>.<key> = <text>" % (path, number))
        try:
            text = unescape(text.strip(), MESSAGE_ESCAPES)
        except Refused as e:
            raise Refused("%s:%d: %s" % (path, number, e))
        problem = text_problem(catalog, named.group(1), named.group(2), text)
        if problem:
            raise Refused("%s:%d: %s" % (path, number, problem))
        if named.group(0) in first:
            raise Refused("%s:%d: %s again (first on line %d)"
                          % (path, number, named.group(0), first[named.group(0)]))
        first[named.group(0)] = number
        records[TEXT_PREFIX + named.group(0)] = text
    return records


def check_texts(profile, catalog):
    """Raises Refused for a text record of profile that the launcher with
    this catalog would refuse."""
    for record, text in profile.items():
        if record.startswith(TEXT_PREFIX):
            language, _, key = record[len(TEXT_PREFIX):].partition(".")
            problem = text_problem(catalog, language, key, text)
            if problem:
                raise Refused("the profile's %s: %s" % (record, problem))


def find_area(data):
    """(file offset, size) of the profile area in the launcher image data."""
    for name, kind, _, offset, size, _, _ in elf_sections(data):
        if name == SECTION:
            if kind != 1 or offset + size > len(data) or size < AREA_HEADER.size:
                raise Refused("its %s section holds no profile area" % SECTION.decode())
            return offset, size
    raise Refused("it has no profile area (an ELF section %s); it is no setup launcher of "
                  "this version" % SECTION.decode())


def unescape(text, escapes=AREA_ESCAPES):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            code = text[i + 1:i + 2]
            if code not in escapes:
                raise Refused("a value with the escape \\%s" % code)
            c = escapes[code]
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
    """The launcher's bytes with the settings (a dict of record values, and
    under TEXT_PREFIX a messages file) written into its area, and the
    profile it then carries; without settings, the launcher as it is."""
    with open(launcher, "rb") as f:
        data = f.read()
    profile = profile_of(data, launcher)
    if not settings:
        return data, profile
    settings = dict(settings)
    messages = settings.pop(TEXT_PREFIX, None)
    for key in settings:
        if key not in profile:
            raise Refused("launcher %s has no %s setting; it is older than this tool"
                          % (launcher, key))
    profile.update(settings)
    if messages is not None:
        # The file's texts replace those the launcher may carry already.
        texts = read_messages(messages, catalog_of(data, launcher))
        profile = {k: v for k, v in profile.items() if not k.startswith(TEXT_PREFIX)}
        profile.update(texts)
    # Every profile this tool writes tells the installer its own file, so
    # that an uninstaller or an updater can find it; the default one does
    # not, as the classic launcher did not.
    if "installer_property" in profile:
        profile["installer_property"] = "1"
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
    if profile.get("uninstaller", "0") not in ("0", "1"):
        raise Refused("the uninstaller setting '%s' is neither 0 nor 1" % profile["uninstaller"])
    for key in SWITCHES:
        if profile.get(key, "auto") not in SWITCH_VALUES:
            raise Refused("the %s setting '%s' is not auto, on or off" % (key, profile[key]))
    for flag in ("pass_arguments", "file_modes"):
        if profile.get(flag, "0") not in ("0", "1"):
            raise Refused("the %s setting '%s' is neither 0 nor 1" % (flag, profile[flag]))
    check_names(profile)


def list_of(value):
    """The elements of a list record, one per line ("" holds none)."""
    return value.split("\n") if value else []


def printable_problem(text):
    """Why text cannot stand as it is on a line of a message, a window or a
    command line, or None."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return "is not UTF-8"
    if any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in text):
        return "holds a control character"
    return None


def is_java_letter(c):
    """What may begin a Java identifier, as the launcher takes it: the ASCII
    letters, "_" and "$", and the code points from U+00C0 up but for the
    signs, blanks, separators and format characters a name must not hide."""
    o = ord(c)
    if o < 0x80:
        return c.isalpha() or c in "_$"
    if o < 0xC0 or o in (0xD7, 0xF7) or 0x2000 <= o <= 0x206F:
        return False
    return o not in (0x3000, 0xFEFF) and not 0xFFF0 <= o <= 0xFFFF


def is_binary_name(text):
    """A binary name such as com.acme.setup.Main: identifiers joined by "."."""
    if printable_problem(text) or len(text.encode("utf-8")) > MAX_CLASS_NAME_BYTES:
        return False
    return all(part and is_java_letter(part[0])
               and all(is_java_letter(c) or "0" <= c <= "9" for c in part[1:])
               for part in text.split("."))


def class_path_problem(entry):
    """Why a class-path entry does not name a path inside the payload, or
    None."""
    if not entry or entry.startswith("/"):
        return "is empty or absolute"
    if ":" in entry:
        return "holds ':', the class path's separator"
    if any(p in ("", ".", "..") for p in entry.split("/")):
        return "has a '.', '..' or empty path component"
    return printable_problem(entry)


def check_names(profile):
    """Raises Refused for a main class, class path, Java option, title or
    download address the launcher would refuse or java misread."""
    named = profile.get("main_class", "")
    if named and not is_binary_name(named):
        raise Refused("'%s' is not a Java binary name such as com.acme.setup.Main" % named)
    for entry in list_of(profile.get("class_path", "")):
        problem = class_path_problem(entry)
        if problem:
            raise Refused("the class-path entry '%s' %s; entries lie inside the payload"
                          % (entry, problem))
    for option in list_of(profile.get("java_options", "")):
        if len(option) < 2 or not option.startswith("-"):
            raise Refused("the Java option '%s' does not begin with '-': java would take it for "
                          "the main class" % option)
        if option in START_OPTIONS or option.startswith(START_PREFIXES):
            raise Refused("the Java option '%s' would change the class path or what java starts; "
                          "CLASS_PATH and MAIN_CLASS choose those" % option)
        problem = printable_problem(option)
        if problem:
            raise Refused("the Java option %r %s" % (option, problem))
    title = profile.get("title", "")
    problem = printable_problem(title) or (
        "is longer than %d bytes" % MAX_TITLE_BYTES
        if len(title.encode("utf-8")) > MAX_TITLE_BYTES else None)
    if problem:
        raise Refused("the title %r %s" % (title, problem))
    if "download_url" in profile:
        address = profile["download_url"]
        problem = ("is empty" if not address else "holds a blank" if " " in address
                   else printable_problem(address) or (
                       "is longer than %d bytes" % MAX_ADDRESS_BYTES
                       if len(address.encode("utf-8")) > MAX_ADDRESS_BYTES else None))
        if problem:
            raise Refused("the download address %r %s" % (address, problem))
    if profile.get("installer_property", "0") not in ("0", "1"):
        raise Refused("the installer_property setting '%s' is neither 0 nor 1"
                      % profile["installer_property"])
    if profile.get("installed_first", "off") not in ("on", "off"):
        raise Refused("the installed_first setting '%s' is not on or off" % profile["installed_first"])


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


def main_class_file(profile):
    """The class file the launcher starts, as a path in the payload."""
    named = profile.get("main_class")
    if named:
        return named.replace(".", "/") + ".class"
    return UNINSTALL_CLASS if profile.get("uninstaller") == "1" else MAIN_CLASS


def jar_holds(jar_file, name):
    """Whether the jar (an open file, closed here) holds the entry name."""
    with jar_file:
        try:
            with zipfile.ZipFile(jar_file) as jar:
                return name in jar.namelist()
        except zipfile.BadZipFile:
            return False


def names_problem(profile, names, open_file, where):
    """Why the launcher could not start the profile's main class from the
    payload whose entries are names (open_file(name) opens a file entry), or
    None; where says "payload" or "archive"."""
    entries = list_of(profile.get("class_path", ""))
    for entry in entries:
        if entry != CLASSIC_JAR and entry not in names and not any(
                n.startswith(entry + "/") for n in names):
            return "the class-path entry %s is not in the %s" % (entry, where)
    found = main_class_file(profile)
    if found in names:
        return None
    named = profile.get("main_class")
    if not named:
        return "no %s at the %s's root: the launcher would not start Java" % (found, where)
    for entry in entries:
        if entry + "/" + found in names or (entry in names and jar_holds(open_file(entry), found)):
            return None
    return ("the main class %s is not in the %s: no %s at its root, in a class-path directory "
            "or in a class-path jar" % (named, where, found))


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
    on = [key for key in SWITCHES if switch_is_on(profile, key)]
    texts = [k[len(TEXT_PREFIX):] for k in profile if k.startswith(TEXT_PREFIX)]
    return "%s, %s, %s s grace, Java architecture %s, switched on: %s%s%s%s" % (
        rule, "uninstaller" if profile.get("uninstaller") == "1" else "installer",
        profile.get("grace_seconds", "?"), profile.get("java_arch", "?"),
        " ".join(on) if on else "none",
        ", its own texts for %s" % " ".join(texts) if texts else "",
        ", arguments after -- passed on" if profile.get("pass_arguments") == "1" else "",
        ", recorded file modes" if profile.get("file_modes") == "1" else "") + (
        ", installed Java first" if profile.get("installed_first") == "on" else "")


def switch_is_on(profile, key):
    """Whether the launcher takes the switch key as on (absent: auto)."""
    value = profile.get(key, "auto")
    return value == "on" or (value == "auto" and bool(profile.get("java_min_version")))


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
    check_payload(payload, entries, profile)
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
        if LAUNCHER_ENTRY not in names:
            raise Refused("no %s at the archive's root" % LAUNCHER_ENTRY)
        for info in infos:
            check_entry(zf, info)
        problem = names_problem(profile, set(names), lambda name: io.BytesIO(zf.read(name)),
                                "archive")
        if problem:
            raise Refused(problem)
        with open(path, "rb") as f:
            prefix = f.read(start)
        if zf.read(LAUNCHER_ENTRY) != prefix:
            raise Refused("the %s entry differs from the launcher in front of the archive"
                          % LAUNCHER_ENTRY)
    if any(key.startswith(TEXT_PREFIX) for key in profile):
        check_texts(profile, catalog_of(prefix, path))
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


def describe_start(profile):
    """The launcher's options that the profile chooses and the main class, in
    the order java gets them (the temporary directories and the command
    line's own options left out)."""
    home = "<work dir>"
    entries = [home] + ["%s/%s" % (home, e) for e in list_of(profile.get("class_path", ""))]
    parts = ["-Djava.class.path=" + ":".join(entries)] + list_of(profile.get("java_options", ""))
    if profile.get("installer_property") == "1":
        parts.append("-D%s=<installer file>" % INSTALLER_PROPERTY)
    parts.append(profile.get("main_class") or main_class_file(profile)[:-len(".class")])
    return " ".join(parts)


def print_profile(profile):
    print("profile: %s" % describe_profile(profile))
    print("java: %s" % describe_start(profile))
    print("title: %s" % (profile.get("title") or "the catalog's, in the user's language"))
    print("download address: %s" % profile.get("download_url", "?"))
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
    for key, value in chosen.items():
        if isinstance(value, list):  # a list setting: one record, an element a line
            chosen[key] = "\n".join(v for v in value if v)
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

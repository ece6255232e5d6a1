"""The profile area (profile/profile_area.h): an ELF section of fixed size
holding a header (magic, layout version, record bytes, CRC-32, all
little-endian) and key=value records, a value's newline and backslash
escaped."""

import re
import struct
import zlib

from .elf import elf_sections
from .errors import Refused

SECTION = b".setup_profile"
AREA_MAGIC = b"SETUPPRF"
AREA_LAYOUT = 1
AREA_HEADER = struct.Struct("<8sIII")
RECORD_KEY = re.compile(r"[a-z0-9_.]+")
# The escapes of a record's value; a messages file adds its own.
AREA_ESCAPES = {"n": "\n", "\\": "\\"}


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
    """text with each escape of escapes replaced; Refused for another."""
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
    """A record's value as the area holds it."""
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

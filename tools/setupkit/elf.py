"""The ELF image of a launcher or of a runtime's program or library: its
machine, its sections, the data objects it exports and the C library
versions it needs, read from either class and either byte order."""

import collections
import re
import struct

from .errors import Refused

SHT_NOBITS, SHT_DYNSYM, STT_OBJECT, SHN_LORESERVE, SHF_ALLOC = 8, 11, 1, 0xFF00, 2
SHT_GNU_VERNEED = 0x6FFFFFFE
# The symbol versions of the C library's own, "GLIBC_2.34" (not GLIBC_PRIVATE).
GLIBC_NEED = re.compile(rb"GLIBC_([0-9]+(?:\.[0-9]+)*)")

Section = collections.namedtuple("Section", "name kind address offset size link entsize")


def elf_class(data):
    """struct's byte-order sign for the ELF image at the start of data, and
    whether it is of the 64-bit class."""
    if len(data) < 64 or data[:4] != b"\x7fELF" or data[4] not in (1, 2) or data[5] not in (1, 2):
        raise Refused("not an ELF file")
    return ("<" if data[5] == 1 else ">"), data[4] == 2


def elf_machine(data):
    """What the ELF image at the start of data runs on: its class, its byte
    order and its machine (e_machine), a tuple that equals another image's
    exactly when both run on one machine."""
    order, wide = elf_class(data)
    (machine,) = struct.unpack_from(order + "H", data, 18)
    return wide, order, machine


def glibc_version(parts):
    """A C library version as a tuple of numbers, "" as ()."""
    return tuple(int(p) for p in parts.split(".")) if parts else ()


def glibc_need(data):
    """The highest GLIBC_ symbol version that the ELF image data needs (its
    .gnu.version_r), as text ("2.34"); "" when it needs none."""
    order, _ = elf_class(data)
    sections = elf_sections(data)
    highest = ""
    for table in sections:
        if table.kind != SHT_GNU_VERNEED:
            continue
        if table.link >= len(sections):
            raise Refused("its version needs are damaged")
        names = sections[table.link]
        strings = data[names.offset:names.offset + names.size]
        for name in version_needs(data, order, table):
            end = strings.find(b"\0", name)
            found = GLIBC_NEED.fullmatch(strings[name:end]) if end >= 0 else None
            if found and glibc_version(found.group(1).decode()) > glibc_version(highest):
                highest = found.group(1).decode()
    return highest


def version_needs(data, order, table):
    """The name offsets of every version a version-needs section asks for:
    its files' records (Verneed: version, count, file, aux, next) each lead
    a chain of versions (Vernaux: hash, flags, other, name, next), all
    within the section."""
    file_record, version_record = struct.Struct(order + "HHIII"), struct.Struct(order + "IHHII")
    end = table.offset + table.size
    at, seen = table.offset, 0
    try:
        while at + file_record.size <= end and seen < table.size:
            _, count, _, aux, following = file_record.unpack_from(data, at)
            version_at = at + aux
            for _ in range(count):
                if version_at + version_record.size > end:
                    raise struct.error
                _, _, _, name, step = version_record.unpack_from(data, version_at)
                yield name
                version_at += step
            seen += 1
            if not following:
                return
            at += following
    except struct.error:
        raise Refused("its version needs are damaged")


def section_table(data):
    """The section header table of the ELF image at the start of data:
    (byte order, whether 64-bit, its header's struct, the index of the
    names' section, the headers as tuples), either class and either byte
    order."""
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
        headers[names]
    except (struct.error, IndexError):
        raise Refused("its ELF section headers are damaged")
    return order, wide, entry, names, headers


def elf_sections(data):
    """The Sections of the ELF image at the start of data, in the order of
    its section headers, either class and either byte order."""
    _, _, _, names, headers = section_table(data)
    names_at, names_size = headers[names][4:6]
    strings = data[names_at:names_at + names_size]
    sections = []
    for name_at, kind, _, address, offset, size, link, _, _, size_of_entry in headers:
        end = strings.find(b"\0", name_at)
        sections.append(Section(strings[name_at:end if end >= 0 else len(strings)], kind,
                                address, offset, size, link, size_of_entry))
    return sections


def without_debug(data):
    """The ELF image data without its debug information and symbol table:
    the sections behind the last one loaded into memory go (.comment,
    .debug_*, .symtab, .strtab), the section names stay, and with them the
    profile area and everything the program maps.  data itself when no
    debug section or symbol table is among them, or when a kept section
    refers to one that would go."""
    order, wide, entry, names, headers = section_table(data)
    keep = max(i for i, h in enumerate(headers) if h[2] & SHF_ALLOC) + 1
    dropped = [s.name for s in elf_sections(data)[keep:]]
    if (names < keep or not any(n.startswith(b".debug_") or n == b".symtab" for n in dropped)
            or any(h[6] >= keep for h in headers[:keep])):
        return data
    phdr_at, phdr_size, phdr_count = (struct.unpack_from(order + "Q", data, 0x20)[0],
                                      *struct.unpack_from(order + "HH", data, 0x36)) if wide else (
                                     struct.unpack_from(order + "I", data, 0x1C)[0],
                                     *struct.unpack_from(order + "HH", data, 0x2A))
    cut = max([phdr_at + phdr_size * phdr_count] +
              [h[4] + h[5] for h in headers[:keep] if h[1] != SHT_NOBITS])
    strings = data[headers[names][4]:headers[names][4] + headers[names][5]]
    table_at = -(-(cut + len(strings)) // 8) * 8
    out = bytearray(data[:cut] + strings)
    out += bytes(table_at - len(out))
    for h in headers[:keep]:
        out += entry.pack(*h)
    out += entry.pack(*(headers[names][:4] + (cut,) + headers[names][5:]))
    if wide:
        struct.pack_into(order + "Q", out, 0x28, table_at)
        struct.pack_into(order + "HHH", out, 0x3A, entry.size, keep + 1, keep)
    else:
        struct.pack_into(order + "I", out, 0x20, table_at)
        struct.pack_into(order + "HHH", out, 0x2E, entry.size, keep + 1, keep)
    return bytes(out)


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

"""The ELF image of a launcher: its sections and the data objects it
exports, read from either class and either byte order."""

import collections
import struct

from .errors import Refused

SHT_NOBITS, SHT_DYNSYM, STT_OBJECT, SHN_LORESERVE = 8, 11, 1, 0xFF00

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

"""The one thing the tool reads from a Java class file: the name of the
module that a module-info.class declares (its Module attribute)."""

import struct

MAGIC = 0xCAFEBABE
# The constant pool's tags and the bytes each entry takes after its tag; a
# long or a double also takes the next slot.
UTF8, MODULE = 1, 19
SIZES = {3: 4, 4: 4, 5: 8, 6: 8, 7: 2, 8: 2, 9: 4, 10: 4, 11: 4, 12: 4, 15: 3, 16: 2, 17: 4,
         18: 4, 19: 2, 20: 2}
WIDE = (5, 6)


class Reader:
    """Big-endian fields from data, in order; a read past the end raises
    struct.error."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        values = struct.unpack_from(">" + fmt, self.data, self.at)
        self.at += struct.calcsize(">" + fmt)
        return values if len(values) > 1 else values[0]

    def skip(self, count):
        if self.at + count > len(self.data):
            raise struct.error("past the end")
        self.at += count


def constant_pool(r):
    """The pool as a dict of slot to (tag, value): a Utf8's text, or the
    index a Module entry names; other entries skipped."""
    pool, slot, count = {}, 1, r.take("H")
    while slot < count:
        tag = r.take("B")
        if tag == UTF8:
            length = r.take("H")
            start = r.at
            r.skip(length)
            # Modified UTF-8; a module's name is plain text in it.
            pool[slot] = (tag, r.data[start:r.at].decode("utf-8", "replace"))
        elif tag == MODULE:
            pool[slot] = (tag, r.take("H"))
        elif tag in SIZES:
            r.skip(SIZES[tag])
        else:
            raise struct.error("unknown constant tag %d" % tag)
        slot += 2 if tag in WIDE else 1
    return pool


def skip_members(r):
    """Skips the fields or the methods: each is access, name, descriptor and
    its attributes."""
    for _ in range(r.take("H")):
        r.skip(6)
        for _ in range(r.take("H")):
            r.skip(2)
            r.skip(r.take("I"))


def module_name(data):
    """The module name that the module-info class file data declares, or
    None when it is no class file or declares none."""
    try:
        r = Reader(data)
        if r.take("I") != MAGIC:
            return None
        r.skip(4)  # minor and major version
        pool = constant_pool(r)
        r.skip(6)  # access, this class, super class
        r.skip(2 * r.take("H"))  # interfaces
        skip_members(r)
        skip_members(r)
        for _ in range(r.take("H")):
            name, length = r.take("HI")
            if pool.get(name) == (UTF8, "Module"):
                tag, named = pool.get(r.take("H"), (None, None))
                text = pool.get(named, (None, None))
                return text[1] if tag == MODULE and text[0] == UTF8 else None
            r.skip(length)
    except struct.error:
        return None
    return None

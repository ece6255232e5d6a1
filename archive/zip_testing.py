"""Fixtures for the tests written in Python (the black-box tests, the fuzz
seeds, the scripts the unit tests run): an archive's bytes with the positions
of its records, for changing fields. zip_testing.h lays out archives the same
way for the unit tests."""

import struct

END_SIGNATURE = b"PK\x05\x06"
CENTRAL_HEADER = 46  # before the name, extra field and comment
LOCAL_HEADER = 30    # before the name and extra field


class Archive:
    """A ZIP archive's bytes (data, to edit in place), the position of its
    END record and those of its central headers, in order. Positions are
    found once: an edit that moves records needs a new Archive."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.end = self.data.rfind(END_SIGNATURE)
        count, size, offset = self.get(self.end + 10, "<HII")
        self.cen = []
        k = self.end - size
        # Offsets count from the archive's first byte, which may follow
        # other data (an executable).
        self.base = k - offset
        for _ in range(count):
            self.cen.append(k)
            k += CENTRAL_HEADER + sum(self.get(k + 28, "<HHH"))

    def get(self, pos, fmt):
        """The fields of fmt (struct's little-endian format) at pos."""
        return struct.unpack_from(fmt, self.data, pos)

    def put(self, pos, fmt, *values):
        struct.pack_into(fmt, self.data, pos, *values)

    def add(self, pos, fmt, delta):
        """Adds delta to the one field of fmt at pos."""
        self.put(pos, fmt, self.get(pos, fmt)[0] + delta)

    def loc(self, i):
        """The position of entry i's local header, as its central header gives it."""
        return self.base + self.get(self.cen[i] + 42, "<I")[0]

    def data_start(self, i):
        """Where entry i's data begins, after its local name and extra field."""
        return self.loc(i) + LOCAL_HEADER + sum(self.get(self.loc(i) + 26, "<HH"))

    def bytes(self):
        return bytes(self.data)

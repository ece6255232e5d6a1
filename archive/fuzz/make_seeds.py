"""Writes small archives of every shape the reader handles into a corpus directory."""
import io
import os
import struct
import sys
import zipfile


def archive(build, **kw):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', **kw) as z:
        build(z)
    return buf.getvalue()


def mixed(z):
    z.writestr('a/b.txt', b'hello ' * 50, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('a/', b'')
    z.writestr('stored', b'0123456789')
    z.writestr('META-INF/MANIFEST.MF', b'Manifest-Version: 1.0\n')


def noted(z):
    i = zipfile.ZipInfo('noted')
    i.comment = b'entry comment'
    i.extra = b'\xfe\xca\x02\x00ok'
    z.writestr(i, b'x' * 300, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('dup', b'1')
    z.writestr('dup', b'2')
    z.comment = b'archive comment'


def records(data):
    """The END position and the central header positions of an archive."""
    end = data.rfind(b'PK\x05\x06')
    count, size = struct.unpack_from('<HI', data, end + 10)
    cen, k = [], end - size
    for _ in range(count):
        cen.append(k)
        k += 46 + sum(struct.unpack_from('<HHH', data, k + 28))
    return end, cen


def spoilt(change):
    """The mixed archive with change(bytes, END position, central positions)."""
    data = bytearray(archive(mixed))
    end, cen = records(data)
    change(data, end, cen)
    return bytes(data)


def local(data, cen, i):
    return struct.unpack_from('<I', data, cen[i] + 42)[0]


def count_too_low(d, end, cen):
    struct.pack_into('<HH', d, end + 8, len(cen) - 1, len(cen) - 1)


def nul_name(d, end, cen):
    d[cen[0] + 46] = 0
    d[local(d, cen, 0) + 30] = 0


def local_name_differs(d, end, cen):
    d[local(d, cen, 0) + 30] ^= 0x20


def shared_local_header(d, end, cen):
    struct.pack_into('<I', d, cen[2] + 42, local(d, cen, 0))


def data_over_next_header(d, end, cen):
    struct.pack_into('<I', d, cen[0] + 20, struct.unpack_from('<I', d, cen[0] + 20)[0] + 40)


def bad_local_signature(d, end, cen):
    d[local(d, cen, 2)] = ord('X')


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        'mixed.zip': archive(mixed),
        'noted.zip': archive(noted),
        'empty-behind-data.zip': b'#!/bin/sh\n' + archive(lambda z: None),
        'appended.zip': b'\x7fELF' + b'\0' * 60 + archive(mixed),
        'level0.zip': archive(lambda z: z.writestr('raw', bytes(range(256)) * 8, compress_type=zipfile.ZIP_DEFLATED,
                                                  compresslevel=0)),
        # Refused when opened, or when the bad entry is reached.
        'count-too-low.zip': spoilt(count_too_low),
        'nul-name.zip': spoilt(nul_name),
        'local-name-differs.zip': spoilt(local_name_differs),
        'shared-local-header.zip': spoilt(shared_local_header),
        'data-over-next-header.zip': spoilt(data_over_next_header),
        'bad-local-signature.zip': spoilt(bad_local_signature),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


main()

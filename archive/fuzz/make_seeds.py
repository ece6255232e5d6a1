"""Writes small archives of every shape the reader handles into a corpus directory."""
import io
import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from zip_testing import CENTRAL_HEADER, LOCAL_HEADER, Archive  # noqa: E402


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


def spoilt(change):
    """The mixed archive with change(Archive) applied."""
    a = Archive(archive(mixed))
    change(a)
    return a.bytes()


def count_too_low(a):
    a.put(a.end + 8, '<HH', len(a.cen) - 1, len(a.cen) - 1)


def nul_name(a):
    a.data[a.cen[0] + CENTRAL_HEADER] = 0
    a.data[a.loc(0) + LOCAL_HEADER] = 0


def local_name_differs(a):
    a.data[a.loc(0) + LOCAL_HEADER] ^= 0x20


def shared_local_header(a):
    a.put(a.cen[2] + 42, '<I', a.loc(0))


def data_over_next_header(a):
    a.add(a.cen[0] + 20, '<I', 40)


def bad_local_signature(a):
    a.data[a.loc(2)] = ord('X')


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

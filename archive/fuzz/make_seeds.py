"""Writes small archives of every shape the reader handles into a corpus directory."""
import io
import os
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
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


main()

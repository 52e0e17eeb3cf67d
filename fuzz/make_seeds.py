#!/usr/bin/env python3
"""Writes the binary seed inputs of the skin_png and java_unpack fuzz targets:
small PNG files of every colour type the skin check meets, and Java runtime
archives (raw, and in the java_unpack target's entry encoding) including
entries that try to leave the staging directory.

    fuzz/make_seeds.py   # rewrites fuzz/corpus/skin_png and fuzz/corpus/java_unpack
"""
import gzip
import io
import os
import struct
import tarfile
import zipfile
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, color_type, depth=8, interlace=0, extra=b"", pixel=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    row_bytes = (width * channels * depth + 7) // 8
    raw = b""
    for y in range(height):
        row = bytes((pixel(x, y) if pixel else (x * 7 + y * 3)) & 0xFF for x in range(row_bytes))
        raw += b"\x00" + row
    if interlace:
        # Adam7 of a whole image: each pass's rows, each with a filter byte.
        raw = b""
        for (x0, y0, dx, dy) in [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]:
            cols = len(range(x0, width, dx))
            if cols == 0:
                continue
            for y in range(y0, height, dy):
                raw += b"\x00" + bytes(((i + y) * 5) & 0xFF for i in range((cols * channels * depth + 7) // 8))
    ihdr = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def skin_seeds():
    palette = chunk(b"PLTE", bytes(range(48))) + chunk(b"tRNS", bytes([0, 128, 255]))
    return [
        png(64, 64, 6),
        png(64, 32, 6),
        png(64, 64, 2),
        png(64, 64, 3, extra=palette, pixel=lambda x, y: (x + y) % 16),
        png(64, 32, 0, depth=16),
        png(64, 64, 4),
        png(64, 64, 0, depth=1, extra=chunk(b"tRNS", b"\x00\x01")),
        png(64, 64, 6, interlace=1),
        png(64, 64, 6, extra=chunk(b"tEXt", b"Comment\x00hello") + chunk(b"gAMA", struct.pack(">I", 45455))),
        png(65, 64, 6),
        png(64, 64, 6)[:60],
    ]


def tar_gz(entries, mode="w:gz", fmt=tarfile.PAX_FORMAT):
    if mode == "w:gz":
        # Compressed here with a fixed time stamp, so that seeds do not change.
        return gzip.compress(tar_gz(entries, "w", fmt), mtime=0)
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode=mode, format=fmt) as t:
        for kind, name, data, mode in entries:
            info = tarfile.TarInfo(name)
            info.mode = mode
            if kind == "file":
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
            elif kind == "dir":
                info.type = tarfile.DIRTYPE
                t.addfile(info)
            elif kind == "symlink":
                info.type = tarfile.SYMTYPE
                info.linkname = data.decode()
                t.addfile(info)
            else:
                info.type = tarfile.LNKTYPE
                info.linkname = data.decode()
                t.addfile(info)
    return out.getvalue()


def zip_bytes(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for kind, name, data, mode in entries:
            if kind == "dir":
                info = zipfile.ZipInfo(name.rstrip("/") + "/")
                info.external_attr = (0o40000 | mode) << 16
                z.writestr(info, b"")
            elif kind == "symlink":
                info = zipfile.ZipInfo(name)
                info.external_attr = (0o120000 | 0o777) << 16
                z.writestr(info, data)
            else:
                info = zipfile.ZipInfo(name)
                info.external_attr = (0o100000 | mode) << 16
                z.writestr(info, data)
    return out.getvalue()


# The target's own entry encoding: type, mode, name length, name, data length, data.
KINDS = {"file": 0, "dir": 1, "symlink": 2, "hardlink": 3}


def encoded(entries):
    out = b""
    for kind, name, data, mode in entries:
        n = name.encode()
        out += bytes([KINDS[kind], mode & 0xFF, len(n)]) + n + bytes([len(data)]) + data
    return out


LAYOUT = [
    ("dir", "jdk-17/", b"", 0o755),
    ("dir", "jdk-17/bin/", b"", 0o755),
    ("file", "jdk-17/bin/java", b"#!/bin/sh\n", 0o755),
    ("file", "jdk-17/release", b'JAVA_VERSION="17"\n', 0o644),
    ("symlink", "jdk-17/lib/link", b"../release", 0o777),
]

HOSTILE = [
    [("file", "../../../sentinel/escape", b"x", 0o644)],
    [("file", "/tmp/larkeno-fuzz-absolute", b"x", 0o644)],
    [("symlink", "s", b"../../../sentinel", 0o777), ("file", "s/escape", b"x", 0o644)],
    [("symlink", "a", b"b/..", 0o777), ("dir", "b", b"", 0o755), ("symlink", "b", b".", 0o777)],
    [("hardlink", "h", b"../../../sentinel-file", 0o644)],
    [("file", "f", b"data", 0o644), ("hardlink", "h", b"f", 0o644), ("file", "h", b"changed", 0o644)],
    [("symlink", "bin", b"jdk-17/bin", 0o777)] + LAYOUT,
    [("symlink", "d", b".", 0o777), ("symlink", "d/d/x", b"..", 0o777), ("file", "d/x/sentinel/escape", b"x", 0o644)],
]


def java_seeds():
    seeds = [b"\x00" + tar_gz(LAYOUT), b"\x01" + zip_bytes(LAYOUT), b"\x02" + encoded(LAYOUT), b"\x03" + encoded(LAYOUT)]
    for entries in HOSTILE:
        seeds += [b"\x02" + encoded(entries), b"\x03" + encoded(entries)]
    seeds += [b"\x00" + tar_gz(HOSTILE[2]), b"\x01" + zip_bytes(HOSTILE[2])]
    # Plain tars, compressed by the target: pax and GNU headers.
    long_name = [("file", "jdk-17/" + "n" * 120 + "/bin/java", b"x", 0o755)]
    seeds += [b"\x04" + tar_gz(LAYOUT, "w", tarfile.PAX_FORMAT), b"\x04" + tar_gz(LAYOUT + long_name, "w", tarfile.GNU_FORMAT)]
    seeds += [b"\x04" + tar_gz(e, "w", tarfile.GNU_FORMAT) for e in HOSTILE[2:5]]
    return seeds


def write(name, seeds):
    d = os.path.join(here, "corpus", name)
    os.makedirs(d, exist_ok=True)
    for f in os.listdir(d):
        os.remove(os.path.join(d, f))
    for i, data in enumerate(seeds):
        with open(os.path.join(d, "seed-%02d" % i), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("skin_png", skin_seeds())
    write("java_unpack", java_seeds())

#!/usr/bin/env python3
"""The desktop icon, cut from the intro's own art: the dot tunnel's texture in its palette, scaled
by nearest neighbour to each size asked, written as SIZExSIZE.png.

usage: make_icons.py TUNNEL_BLOCK OUT_DIR SIZE...
TUNNEL_BLOCK is intro/assets/data/tunnel.bin: the texture as a picture blob (16-bit width,
16-bit height, the pixels), then its palette (768 bytes of 8-bit levels)."""
import struct
import sys
import zlib
from pathlib import Path


def png(width, height, palette, index_rows):
    """An indexed PNG: the picture keeps to the texture's palette, so each pixel is one byte."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(row) for row in index_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", bytes(palette)) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main(argv):
    block = Path(argv[1]).read_bytes()
    out = Path(argv[2])
    sizes = [int(s) for s in argv[3:]]
    width, height = struct.unpack_from("<HH", block, 0)
    pixels = block[4:4 + width * height]
    palette = block[4 + width * height:4 + width * height + 768]
    if len(palette) != 768:
        sys.exit("make_icons: %s is shorter than its picture and palette" % argv[1])
    side = min(width, height)
    x0, y0 = (width - side) // 2, (height - side) // 2
    out.mkdir(parents=True, exist_ok=True)
    for size in sizes:
        rows = []
        for y in range(size):
            sy = y0 + y * side // size
            rows.append(bytes(pixels[sy * width + x0 + x * side // size] for x in range(size)))
        (out / ("%dx%d.png" % (size, size))).write_bytes(png(size, size, palette, rows))


if __name__ == "__main__":
    main(sys.argv)

#!/usr/bin/env python3
"""Writes the editor's built-in background picture: a 2816 x 1536 RGBA PNG drawn from formulas
alone (a warm dark gradient, a copper glow and faint diagonal grooves), so the same script always
writes the same bytes.

Usage: make_background.py OUTPUT.png
"""
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 2816, 1536


def pixel_rows():
    glow_x, glow_y, glow_r = 0.68 * WIDTH, 0.32 * HEIGHT, 0.75 * HEIGHT
    dx2 = [(x - glow_x) ** 2 for x in range(WIDTH)]
    for y in range(HEIGHT):
        t = y / (HEIGHT - 1)
        base = (26 - 12 * t, 20 - 10 * t, 16 - 8 * t)
        dy2 = (y - glow_y) ** 2
        row = bytearray(WIDTH * 4)
        for x in range(WIDTH):
            g = 1.0 - math.sqrt(dx2[x] + dy2) / glow_r
            g = g * g * 46.0 if g > 0.0 else 0.0
            groove = 3.0 if (x + y) % 96 < 2 else 0.0
            i = 4 * x
            row[i] = int(base[0] + g + groove)
            row[i + 1] = int(base[1] + 0.55 * g + groove)
            row[i + 2] = int(base[2] + 0.3 * g + groove)
            row[i + 3] = 255
        yield row


def sub_filter(row):
    out = bytearray(len(row) + 1)
    out[0] = 1  # PNG filter type Sub: smooth gradients become runs of small numbers
    out[1:5] = row[0:4]
    for i in range(4, len(row)):
        out[i + 1] = (row[i] - row[i - 4]) & 0xFF
    return out


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    compressor = zlib.compressobj(9)
    body = bytearray()
    for row in pixel_rows():
        body += compressor.compress(bytes(sub_filter(row)))
    body += compressor.flush()
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(sys.argv[1], "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", bytes(body)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the program's icon (a tile of tessellated triangles on a rounded
square) and writes icons/32x32.png, 128x128.png, 256x256.png and icon.ico.

Standard library only: the drawing is computed per pixel with 4x4
supersampling, PNGs are written with zlib, the ICO holds the three PNGs.
Run from anywhere: python3 scripts/make-icons.py
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "icons")

BACKGROUND = (24, 36, 58)
# Tile colours, light to dark, picked per triangle by its place in the grid.
PALETTE = [(64, 196, 178), (40, 150, 160), (245, 182, 66), (232, 106, 74), (120, 214, 196), (28, 110, 138)]


def inside_rounded_square(x, y, radius):
    # x, y in [0, 1]
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def tile_colour(x, y):
    """Colour of the tessellation at (x, y) in [0, 1]^2, or None in a seam."""
    margin = 0.16
    u = (x - margin) / (1 - 2 * margin)
    v = (y - margin) / (1 - 2 * margin)
    if not (0 <= u < 1 and 0 <= v < 1):
        return None
    cells = 3
    cu, cv = u * cells, v * cells
    i, j = int(cu), int(cv)
    fu, fv = cu - i, cv - j
    # Each square cell splits into two triangles along a diagonal that alternates.
    if (i + j) % 2 == 0:
        upper = fu > fv
        edge = abs(fu - fv) / math.sqrt(2)
    else:
        upper = fu + fv < 1
        edge = abs(fu + fv - 1) / math.sqrt(2)
    seam = 0.045
    if min(fu, fv, 1 - fu, 1 - fv, edge) < seam:
        return None
    index = (i * 5 + j * 3 + (1 if upper else 0) * 2) % len(PALETTE)
    base = PALETTE[index]
    # A soft light from the top-left corner.
    shade = 1.08 - 0.22 * (u + v) / 2
    return tuple(min(255, int(c * shade)) for c in base)


def draw(size):
    samples = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    if not inside_rounded_square(x, y, 0.2):
                        continue
                    colour = tile_colour(x, y) or BACKGROUND
                    r += colour[0]
                    g += colour[1]
                    b += colour[2]
                    a += 1
            n = samples * samples
            if a:
                row += bytes((int(r / a), int(g / a), int(b / a), int(255 * a / n)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    """An ICO whose entries are PNG streams, 32-bit each."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def main():
    os.makedirs(OUT, exist_ok=True)
    pngs = []
    for size in (32, 128, 256):
        blob = png(size, draw(size))
        with open(os.path.join(OUT, f"{size}x{size}.png"), "wb") as f:
            f.write(blob)
        pngs.append((size, blob))
    with open(os.path.join(OUT, "icon.ico"), "wb") as f:
        f.write(ico(pngs))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the "Vantrel" logo of the About page: 170 x 44 pixels, 32-bit BGRA with premultiplied
alpha, stored bottom-up, as AlphaBlend takes it. Writes src/proppages/logo.bmp, and with
--preview a PNG of it over white to look at."""
import math
import struct
import sys
import zlib
from pathlib import Path

WIDTH, HEIGHT = 170, 44
SAMPLES = 4  # per pixel and axis

TEAL = (0x0F, 0x6E, 0x78)
GOLD = (0xF2, 0xC1, 0x4E)
INK = (0x1D, 0x3B, 0x45)


def arc(cx, cy, r, start, end, steps=24):
    """Points of a circular arc, angles in degrees, y growing downwards."""
    return [(cx + r * math.cos(math.radians(start + (end - start) * i / steps)),
             cy - r * math.sin(math.radians(start + (end - start) * i / steps)))
            for i in range(steps + 1)]


# The letters as strokes: lists of polylines in a box whose baseline is y = 32.
GLYPHS = {
    'V': (15, [[(0, 10), (7.5, 32), (15, 10)]]),
    'a': (12, [arc(5.5, 25.5, 6, 0, 360, 36), [(11.5, 19), (11.5, 32)]]),
    'n': (12, [[(0, 19), (0, 32)], [(0, 24)] + arc(5.75, 24.5, 5.75, 180, 0) + [(11.5, 32)]]),
    't': (8, [[(3, 12), (3, 29)] + arc(6, 29, 3, 180, 270, 8), [(0, 19), (7.5, 19)]]),
    'r': (8, [[(0, 19), (0, 32)], [(0, 25)] + arc(6, 25, 6, 180, 80, 12)]),
    'e': (13, [[(0.5, 25.5), (12.5, 25.5)] + arc(6.5, 25.5, 6, 0, 315, 32)]),
    'l': (3, [[(1.5, 10), (1.5, 32)]]),
}


def segments(polylines, dx, dy):
    for line in polylines:
        for (x0, y0), (x1, y1) in zip(line, line[1:]):
            yield (x0 + dx, y0 + dy, x1 + dx, y1 + dy)


def distance(px, py, seg):
    x0, y0, x1, y1 = seg
    vx, vy = x1 - x0, y1 - y0
    length = vx * vx + vy * vy
    t = 0 if length == 0 else max(0, min(1, ((px - x0) * vx + (py - y0) * vy) / length))
    return math.hypot(px - (x0 + t * vx), py - (y0 + t * vy))


def in_rounded_square(px, py, left, top, size, radius):
    qx = min(max(px, left + radius), left + size - radius)
    qy = min(max(py, top + radius), top + size - radius)
    return math.hypot(px - qx, py - qy) <= radius and left <= px <= left + size and \
        top <= py <= top + size


def draw():
    mark = list(segments([[(12, 12), (22, 32), (32, 12)]], 0, 0))
    word = []
    x = 52
    for letter in 'Vantrel':
        advance, lines = GLYPHS[letter]
        word += segments(lines, x, 0)
        x += advance + 4
    pixels = []
    for row in range(HEIGHT):
        for column in range(WIDTH):
            coverage = {TEAL: 0, GOLD: 0, INK: 0}
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = column + (sx + 0.5) / SAMPLES
                    py = row + (sy + 0.5) / SAMPLES
                    if px < 46:
                        if any(distance(px, py, s) <= 2.6 for s in mark):
                            coverage[GOLD] += 1
                        elif in_rounded_square(px, py, 2, 2, 40, 9):
                            coverage[TEAL] += 1
                    elif any(distance(px, py, s) <= 1.7 for s in word):
                        coverage[INK] += 1
            total = SAMPLES * SAMPLES
            alpha = sum(coverage.values()) / total
            # Premultiplied: each colour weighted by the share of the pixel it covers.
            rgb = [sum(colour[i] * n for colour, n in coverage.items()) / total for i in range(3)]
            pixels.append((round(rgb[0]), round(rgb[1]), round(rgb[2]), round(alpha * 255)))
    return pixels


def write_bmp(path, pixels):
    rows = []
    for row in reversed(range(HEIGHT)):  # bottom-up
        rows.append(b''.join(struct.pack('<BBBB', b, g, r, a)
                             for r, g, b, a in pixels[row * WIDTH:(row + 1) * WIDTH]))
    data = b''.join(rows)
    header = struct.pack('<IiiHHIIiiII', 40, WIDTH, HEIGHT, 1, 32, 0, len(data), 2835, 2835, 0, 0)
    file_header = struct.pack('<2sIHHI', b'BM', 14 + len(header) + len(data), 0, 0, 54)
    path.write_bytes(file_header + header + data)


def write_preview(path, pixels):
    raw = b''
    for row in range(HEIGHT):
        raw += b'\0'
        for r, g, b, a in pixels[row * WIDTH:(row + 1) * WIDTH]:
            # Premultiplied over white.
            raw += bytes(min(255, c + 255 - a) for c in (r, g, b))
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + \
            struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', WIDTH, HEIGHT, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    path.write_bytes(png)


def main():
    pixels = draw()
    root = Path(__file__).resolve().parent.parent
    write_bmp(root / 'src' / 'proppages' / 'logo.bmp', pixels)
    if '--preview' in sys.argv:
        write_preview(Path(sys.argv[sys.argv.index('--preview') + 1]), pixels)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Draws the two launcher logos (images/logo.png and images/logo-name.png).

The emblem is a red disc with a white lark in flight above a white bar; the
name image puts the emblem beside the word LARKENO in a block letter face.
Only the standard library is used: shapes are sampled 4 x 4 per pixel for
smooth edges and the PNG is written by hand (RGBA, 8 bits per channel).

Run from this directory: python3 generate_logos.py
"""
import math
import struct
import zlib

RED = (251, 44, 54)
DARK_RED = (224, 31, 41)
WHITE = (250, 250, 250)
SAMPLES = 4


def write_png(path, width, height, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        raw += pixels[y * width * 4:(y + 1) * width * 4]
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(chunk(b"IEND", b""))


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = bytearray(width * height * 4)

    def fill(self, inside, color, box=None):
        """Paints `color` over every pixel by the share of its samples inside."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.width, int(math.ceil(x1))), min(self.height, int(math.ceil(y1)))
        step = 1.0 / SAMPLES
        for py in range(y0, y1):
            for px in range(x0, x1):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if inside(px + (sx + 0.5) * step, py + (sy + 0.5) * step):
                            hits += 1
                if hits:
                    self.blend(px, py, color, hits / (SAMPLES * SAMPLES))

    def blend(self, x, y, color, alpha):
        i = (y * self.width + x) * 4
        dst_a = self.pixels[i + 3] / 255.0
        out_a = alpha + dst_a * (1 - alpha)
        for c in range(3):
            src = color[c] * alpha
            dst = self.pixels[i + c] * dst_a * (1 - alpha)
            self.pixels[i + c] = int(round((src + dst) / out_a)) if out_a else 0
        self.pixels[i + 3] = int(round(out_a * 255))


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def draw_emblem(canvas, ox, oy, size):
    """The emblem in the square (ox, oy, size), drawn on a 320 unit grid."""
    k = size / 320.0

    def pt(x, y):
        return (ox + x * k, oy + y * k)

    box = (ox, oy, ox + size, oy + size)
    canvas.fill(disc(ox + 160 * k, oy + 160 * k, 152 * k), DARK_RED, box)
    canvas.fill(disc(ox + 160 * k, oy + 156 * k, 146 * k), RED, box)
    # The lark: body, raised wing and tail as three plain polygons.
    body = [pt(84, 176), pt(150, 150), pt(214, 132), pt(244, 112), pt(236, 138), pt(206, 166), pt(150, 188)]
    wing = [pt(132, 160), pt(150, 96), pt(176, 62), pt(188, 100), pt(178, 148)]
    tail = [pt(96, 172), pt(58, 150), pt(66, 184), pt(104, 186)]
    for shape in (body, wing, tail):
        canvas.fill(polygon(shape), WHITE, box)
    canvas.fill(disc(ox + 222 * k, oy + 124 * k, 5 * k), RED, box)  # the eye
    canvas.fill(rounded_rect(ox + 92 * k, oy + 216 * k, ox + 228 * k, oy + 236 * k, 10 * k), WHITE, box)


# A 5 x 7 block face for the letters of the name, one string per row.
GLYPHS = {
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "N": ["X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
}


def draw_word(canvas, word, ox, oy, cell, color):
    x = ox
    for letter in word:
        rows = GLYPHS[letter]
        for gy, row in enumerate(rows):
            for gx, mark in enumerate(row):
                if mark == "X":
                    x0, y0 = x + gx * cell, oy + gy * cell
                    canvas.fill(rounded_rect(x0, y0, x0 + cell, y0 + cell, cell * 0.18), color,
                                (x0 - 1, y0 - 1, x0 + cell + 1, y0 + cell + 1))
        x += 6 * cell


def main():
    logo = Canvas(320, 320)
    draw_emblem(logo, 0, 0, 320)
    write_png("images/logo.png", 320, 320, logo.pixels)

    named = Canvas(720, 240)
    draw_emblem(named, 20, 20, 200)
    draw_word(named, "LARKENO", 246, 85, 10, WHITE)
    write_png("images/logo-name.png", 720, 240, named.pixels)


if __name__ == "__main__":
    main()

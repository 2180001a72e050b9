#!/usr/bin/env python3
"""Draws Kitspan's pictures and writes them as Windows icon and bitmap files.

    draw_pictures.py OUTPUT_FOLDER

writes
    Kitspan.ico     the program's icon, 32x32 and 16x16
    BulbRed.ico     the red bulb: an update check is running, 32x32
    BulbYellow.ico  the yellow bulb: a program update is available, 32x32
    Kitspan.bmp     the button picture on Sage's toolbars, 32x32
    A16.bmp         the small picture of those buttons, 16x16

The pictures are drawn from shapes, four samples a pixel each way so that the
edges are smooth. Only the standard library is used.
"""

import math
import os
import struct
import sys

SAMPLES = 4


def clamp(value):
    return max(0, min(255, int(round(value))))


class Canvas:
    """A picture of RGBA pixels, painted shape by shape, each shape given as
    a function that tells for a point whether it is inside and its colour."""

    def __init__(self, size):
        self.size = size
        self.pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def paint(self, shape):
        # shape(x, y) -> (r, g, b) or None, with x and y from 0 to 1.
        size = self.size
        for row in range(size):
            for column in range(size):
                cover = 0
                red = green = blue = 0.0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        x = (column + (sx + 0.5) / SAMPLES) / size
                        y = (row + (sy + 0.5) / SAMPLES) / size
                        colour = shape(x, y)
                        if colour is not None:
                            cover += 1
                            red += colour[0]
                            green += colour[1]
                            blue += colour[2]
                if cover == 0:
                    continue
                alpha = cover / (SAMPLES * SAMPLES)
                top = (red / cover, green / cover, blue / cover)
                old = self.pixels[row][column]
                old_alpha = old[3] / 255.0
                out_alpha = alpha + old_alpha * (1 - alpha)
                mixed = tuple(
                    (top[i] * alpha + old[i] * old_alpha * (1 - alpha)) / out_alpha
                    for i in range(3))
                self.pixels[row][column] = (clamp(mixed[0]), clamp(mixed[1]), clamp(mixed[2]),
                                            clamp(out_alpha * 255))


def circle(cx, cy, radius, colour):
    def shape(x, y):
        d = math.hypot(x - cx, y - cy)
        return colour(x, y, d / radius) if d <= radius else None
    return shape


def box(left, top, right, bottom, colour, corner=0.0):
    def shape(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return None
        dx = max(left + corner - x, 0, x - (right - corner))
        dy = max(top + corner - y, 0, y - (bottom - corner))
        if corner > 0 and math.hypot(dx, dy) > corner:
            return None
        return colour(x, y)
    return shape


def line(x1, y1, x2, y2, width, colour):
    def shape(x, y):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        if math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)) <= width / 2:
            return colour
        return None
    return shape


def solid(colour):
    return lambda *_: colour


def draw_bulb(size, glass, rim):
    """A light bulb: a glass globe lit from the top left over a screw base."""
    canvas = Canvas(size)

    def lit(x, y, r):
        # Brighter towards the highlight, darker at the edge.
        light = 1.0 - math.hypot(x - 0.40, y - 0.28) * 1.1
        edge = 0.15 if r > 0.86 else 0.0
        return tuple(c * (0.72 + 0.45 * max(light, 0)) * (1 - edge) + 255 * 0.25 * max(light, 0)
                     for c in glass)

    canvas.paint(box(0.36, 0.62, 0.64, 0.70, solid(rim)))
    canvas.paint(circle(0.5, 0.40, 0.33, lambda x, y, r: rim))
    canvas.paint(circle(0.5, 0.40, 0.30, lit))
    canvas.paint(circle(0.40, 0.29, 0.08, lambda x, y, r: (255, 255, 255)))
    for i, top in enumerate((0.70, 0.78, 0.86)):
        shade = (150, 150, 158) if i % 2 == 0 else (110, 110, 118)
        canvas.paint(box(0.37, top, 0.63, top + 0.07, solid(shade), 0.02))
    canvas.paint(box(0.44, 0.93, 0.56, 0.98, solid((60, 60, 66)), 0.02))
    return canvas


def draw_kit(size):
    """Kitspan's sign: an assembly (the blue box) opened out into its
    components (three orange boxes), joined by lines."""
    canvas = Canvas(size)
    small = size <= 16
    blue = (32, 92, 176)
    orange = (236, 136, 32)
    dark = (40, 40, 48)
    width = 0.09 if small else 0.06
    for y in (0.18, 0.50, 0.82):
        canvas.paint(line(0.34, 0.50, 0.70, y, width, dark))
    border = 0.07 if small else 0.05

    def framed(left, top, right, bottom, fill):
        canvas.paint(box(left, top, right, bottom, solid(dark), 0.05))
        canvas.paint(box(left + border, top + border, right - border, bottom - border,
                         lambda x, y: tuple(min(255, c + (1 - y) * 40) for c in fill), 0.03))

    framed(0.02, 0.26, 0.48, 0.74, blue)
    for y in (0.18, 0.50, 0.82):
        framed(0.66, y - 0.15, 0.98, y + 0.15, orange)
    return canvas


def draw_toolbar_picture(size):
    """The Sage toolbar picture: the sign on the grey of Sage's toolbars,
    which show bitmaps without transparency."""
    canvas = Canvas(size)
    canvas.paint(box(0, 0, 1, 1, solid((192, 192, 192))))
    sign = draw_kit(size)
    for row in range(size):
        for column in range(size):
            r, g, b, a = sign.pixels[row][column]
            if a:
                br, bg, bb, _ = canvas.pixels[row][column]
                k = a / 255.0
                canvas.pixels[row][column] = (clamp(r * k + br * (1 - k)), clamp(g * k + bg * (1 - k)),
                                              clamp(b * k + bb * (1 - k)), 255)
    return canvas


def icon_image(canvas):
    """One image of an .ico file: a 32-bit DIB, bottom row first, with its
    AND mask."""
    size = canvas.size
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(canvas.pixels):
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(canvas.pixels):
        bits = bytearray(mask_row)
        for column, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[column // 8] |= 0x80 >> (column % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def write_icon(path, canvases):
    images = [icon_image(c) for c in canvases]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        size = canvas.size
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as out:
        out.write(data + b"".join(images))


def write_bitmap(path, canvas):
    """A 24-bit .bmp, bottom row first, rows padded to four bytes."""
    size = canvas.size
    row_bytes = (size * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(canvas.pixels):
        line_bytes = bytearray()
        for r, g, b, _ in row:
            line_bytes += bytes((b, g, r))
        pixels += line_bytes + bytes(row_bytes - len(line_bytes))
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as out:
        out.write(header + info + bytes(pixels))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_pictures.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_icon(os.path.join(folder, "Kitspan.ico"), [draw_kit(32), draw_kit(16)])
    write_icon(os.path.join(folder, "BulbRed.ico"), [draw_bulb(32, (220, 36, 28), (120, 20, 16))])
    write_icon(os.path.join(folder, "BulbYellow.ico"),
               [draw_bulb(32, (250, 212, 40), (150, 118, 10))])
    write_bitmap(os.path.join(folder, "Kitspan.bmp"), draw_toolbar_picture(32))
    write_bitmap(os.path.join(folder, "A16.bmp"), draw_toolbar_picture(16))


if __name__ == "__main__":
    main()

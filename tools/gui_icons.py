#!/usr/bin/env python3
"""Draws the kit's small PNG icons (qrc:/image/) from simple shapes.

Run: tools/gui_icons.py gui/qml/images. Shapes are sampled 4 x 4 per pixel,
so edges come out smooth without an imaging library.
"""
import math
import struct
import sys
import zlib


def png(path, width, height, pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def ring(cx, cy, r, w, start=0.0, sweep=360.0):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > w / 2:
            return False
        a = (math.degrees(math.atan2(x - cx, -(y - cy))) - start) % 360
        return a <= sweep
    return inside


def stroke(points, w):
    def inside(x, y):
        return any(seg_dist(x, y, *points[i], *points[i + 1]) <= w / 2 for i in range(len(points) - 1))
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        for i in range(len(points)):
            (ax, ay), (bx, by) = points[i], points[i - 1]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                hit = not hit
        return hit
    return inside


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return math.hypot(x - cx, y - cy) <= r
    return inside


def draw(path, size, layers):
    """layers: (colour rgba, shape, erase) from bottom to top."""
    w, h = size
    rows = []
    n = 4
    for py in range(h):
        row = []
        for px in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    x, y = px + (sx + 0.5) / n, py + (sy + 0.5) / n
                    c = (0, 0, 0, 0)
                    for colour, shape, erase in layers:
                        if shape(x, y):
                            c = (0, 0, 0, 0) if erase else colour
                    a = c[3] / 255.0
                    for i in range(3):
                        acc[i] += c[i] * a
                    acc[3] += a
            a = acc[3] / (n * n)
            if a > 0:
                row += [round(acc[i] / acc[3]) for i in range(3)] + [round(a * 255)]
            else:
                row += [0, 0, 0, 0]
        rows.append(row)
    png(path, w, h, rows)


def main(folder):
    ink = (38, 38, 38, 255)
    primary = (82, 88, 207, 255)
    white = (255, 255, 255, 255)
    grey = (153, 153, 153, 255)
    icons = {
        "spinner.png": ((20, 20), [(ink, ring(10, 10, 8, 2.2, 0, 270), False)]),
        "spinner-state.png": ((15, 15), [(ink, ring(7.5, 7.5, 5.5, 1.8, 0, 270), False)]),
        "checkbox-on.png": ((18, 18), [(primary, circle(9, 9, 9), False),
                                       (white, stroke([(5, 9.5), (8, 12.5), (13, 6.5)], 1.8), False)]),
        "checkbox-off.png": ((18, 18), [(grey, ring(9, 9, 8.3, 1.4), False)]),
        "checkmark-small.png": ((12, 12), [(ink, stroke([(2, 6.5), (5, 9.5), (10.5, 3)], 1.6), False)]),
        "arrow-right.png": ((12, 12), [(ink, stroke([(4.5, 2), (8.5, 6), (4.5, 10)], 1.6), False)]),
        "calendar-next.png": ((12, 12), [(ink, stroke([(4.5, 2), (8.5, 6), (4.5, 10)], 1.6), False)]),
        "close.png": ((14, 14), [(ink, stroke([(2, 2), (12, 12)], 1.6), False),
                                 (ink, stroke([(12, 2), (2, 12)], 1.6), False)]),
        "close-small.png": ((10, 10), [(ink, stroke([(2, 2), (8, 8)], 1.4), False),
                                       (ink, stroke([(8, 2), (2, 8)], 1.4), False)]),
        "cross-solid.png": ((13, 13), [(ink, circle(6.5, 6.5, 6.5), False),
                                       (ink, stroke([(4.3, 4.3), (8.7, 8.7)], 1.4), True),
                                       (ink, stroke([(8.7, 4.3), (4.3, 8.7)], 1.4), True)]),
        "dropdown-arrow.png": ((10, 10), [(ink, polygon([(1.5, 3.5), (8.5, 3.5), (5, 7.5)]), False)]),
        "list.png": ((12, 12), [(ink, stroke([(2.5, 4.5), (6, 8), (9.5, 4.5)], 1.5), False)]),
        "error.png": ((16, 16), [(ink, circle(8, 8, 7.5), False),
                                 (ink, stroke([(8, 4), (8, 9)], 1.8), True),
                                 (ink, circle(8, 11.8, 1.1), True)]),
        "search-small.png": ((12, 12), [(ink, ring(5, 5, 3.6, 1.5), False),
                                        (ink, stroke([(7.7, 7.7), (11, 11)], 1.6), False)]),
    }
    for name, (size, layers) in icons.items():
        draw(f"{folder}/{name}", size, layers)


if __name__ == "__main__":
    main(sys.argv[1])

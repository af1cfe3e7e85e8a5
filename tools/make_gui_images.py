#!/usr/bin/env python3
"""Draws the GUI program's pictures as PNG files (gui/images/). Pure Python: shapes are
sampled 4 x 4 per pixel for smooth edges. Run it again after changing a drawing."""
import math
import os
import struct
import sys
import zlib

SAMPLES = 4


class Canvas:
    def __init__(self, width, height, background=None):
        self.w, self.h = width, height
        self.px = [[list(background) if background else [0.0, 0.0, 0.0, 0.0] for _ in range(width)]
                   for _ in range(height)]
        self.alpha = background is None

    def shape(self, inside, colour, box):
        """Paints colour where inside(x, y) holds; coordinates in pixels."""
        r, g, b, a = colour
        x0, y0, x1, y1 = box
        for py in range(max(0, int(y0) - 1), min(self.h, int(math.ceil(y1)) + 1)):
            for px in range(max(0, int(x0) - 1), min(self.w, int(math.ceil(x1)) + 1)):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                            hits += 1
                if hits:
                    cover = a * hits / (SAMPLES * SAMPLES)
                    d = self.px[py][px]
                    out_a = cover + d[3] * (1 - cover)
                    if out_a > 0:
                        for i, c in enumerate((r, g, b)):
                            d[i] = (c * cover + d[i] * d[3] * (1 - cover)) / out_a
                    d[3] = out_a

    def png(self):
        rows = []
        for row in self.px:
            line = bytearray([0])
            for r, g, b, a in row:
                line += bytes(round(v * 255) for v in (r, g, b))
                if self.alpha:
                    line.append(round(a * 255))
            rows.append(bytes(line))
        colour_type = 6 if self.alpha else 2

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, colour_type, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def rgb(text, a=1.0):
    return (int(text[0:2], 16) / 255, int(text[2:4], 16) / 255, int(text[4:6], 16) / 255, a)


BLUE, DARK, GREEN, RED, ORANGE, GREY = rgb("2f6fc0"), rgb("303840"), rgb("2e9a3c"), rgb("d03a2c"), rgb("e8902a"), rgb("8a9096")
WHITE, PAPER, BOX, BOXDARK, YELLOW = rgb("ffffff"), rgb("f6f6f2"), rgb("c8a064"), rgb("8a6430"), rgb("f0c83c")


class Pen:
    """Draws on a canvas in a unit square (0..1) placed at (ox, oy) with side s pixels."""

    def __init__(self, canvas, ox=0, oy=0, s=None):
        self.c, self.ox, self.oy = canvas, ox, oy
        self.s = s if s is not None else min(canvas.w, canvas.h)

    def p(self, x, y):
        return self.ox + x * self.s, self.oy + y * self.s

    def rect(self, x0, y0, x1, y1, colour):
        a, b = self.p(x0, y0)
        c, d = self.p(x1, y1)
        self.c.shape(lambda x, y: a <= x <= c and b <= y <= d, colour, (a, b, c, d))

    def frame(self, x0, y0, x1, y1, width, outer, inner):
        self.rect(x0, y0, x1, y1, outer)
        self.rect(x0 + width, y0 + width, x1 - width, y1 - width, inner)

    def circle(self, cx, cy, r, colour):
        x, y = self.p(cx, cy)
        rr = r * self.s
        self.c.shape(lambda u, v: (u - x) ** 2 + (v - y) ** 2 <= rr * rr, colour, (x - rr, y - rr, x + rr, y + rr))

    def ring(self, cx, cy, r, width, outer, inner):
        self.circle(cx, cy, r, outer)
        self.circle(cx, cy, r - width, inner)

    def poly(self, points, colour):
        pts = [self.p(x, y) for x, y in points]

        def inside(x, y):
            hit = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit

        xs, ys = [q[0] for q in pts], [q[1] for q in pts]
        self.c.shape(inside, colour, (min(xs), min(ys), max(xs), max(ys)))

    def line(self, x0, y0, x1, y1, width, colour):
        a, b = self.p(x0, y0)
        c, d = self.p(x1, y1)
        half = width * self.s / 2
        dx, dy = c - a, d - b
        length2 = dx * dx + dy * dy or 1e-9

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - a) * dx + (y - b) * dy) / length2))
            ex, ey = a + t * dx - x, b + t * dy - y
            return ex * ex + ey * ey <= half * half

        self.c.shape(inside, colour, (min(a, c) - half, min(b, d) - half, max(a, c) + half, max(b, d) + half))

    def lines(self, points, width, colour):
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            self.line(x0, y0, x1, y1, width, colour)


# Symbols, each in the unit square.
def logo(pen, colour):
    pen.circle(0.5, 0.5, 0.48, DARK)
    pen.circle(0.5, 0.5, 0.42, colour)
    pen.lines([(0.27, 0.3), (0.5, 0.74), (0.73, 0.3)], 0.13, WHITE)


def clock(pen, face=WHITE):
    pen.ring(0.5, 0.5, 0.46, 0.09, DARK, face)
    pen.line(0.5, 0.5, 0.5, 0.2, 0.09, DARK)
    pen.line(0.5, 0.5, 0.72, 0.58, 0.09, DARK)


def archive(pen, colour=BOX, edge=BOXDARK):
    pen.frame(0.08, 0.3, 0.92, 0.92, 0.07, edge, colour)
    pen.frame(0.02, 0.12, 0.98, 0.36, 0.07, edge, colour)
    pen.rect(0.38, 0.44, 0.62, 0.52, edge)


def page(pen):
    pen.frame(0.16, 0.04, 0.84, 0.96, 0.07, DARK, PAPER)
    for y in (0.26, 0.42, 0.58, 0.74):
        pen.line(0.3, y, 0.7, y, 0.07, GREY)


def folder(pen, open_=False):
    pen.poly([(0.04, 0.18), (0.38, 0.18), (0.46, 0.28), (0.92, 0.28), (0.92, 0.86), (0.04, 0.86)], BOXDARK)
    pen.poly([(0.08, 0.24), (0.36, 0.24), (0.44, 0.34), (0.88, 0.34), (0.88, 0.82), (0.08, 0.82)], YELLOW)
    if open_:
        pen.poly([(0.2, 0.44), (0.99, 0.44), (0.86, 0.86), (0.04, 0.86)], BOXDARK)
        pen.poly([(0.24, 0.49), (0.93, 0.49), (0.82, 0.81), (0.11, 0.81)], rgb("f8dc78"))


def badge_plus(pen, colour=GREEN):
    pen.circle(0.74, 0.74, 0.26, WHITE)
    pen.circle(0.74, 0.74, 0.22, colour)
    pen.line(0.62, 0.74, 0.86, 0.74, 0.09, WHITE)
    pen.line(0.74, 0.62, 0.74, 0.86, 0.09, WHITE)


def badge_minus(pen):
    pen.circle(0.74, 0.74, 0.26, WHITE)
    pen.circle(0.74, 0.74, 0.22, RED)
    pen.line(0.62, 0.74, 0.86, 0.74, 0.09, WHITE)


def play(pen, colour=GREEN):
    pen.poly([(0.22, 0.1), (0.9, 0.5), (0.22, 0.9)], DARK)
    pen.poly([(0.3, 0.24), (0.76, 0.5), (0.3, 0.76)], colour)


def check_mark(pen, colour=GREEN, width=0.16):
    pen.lines([(0.16, 0.52), (0.4, 0.76), (0.86, 0.24)], width, colour)


def status(symbol, colour):
    def draw(pen):
        archive(pen)
        pen.circle(0.7, 0.7, 0.3, WHITE)
        pen.circle(0.7, 0.7, 0.26, colour)
        sub = Pen(pen.c, pen.ox + 0.44 * pen.s, pen.oy + 0.44 * pen.s, 0.52 * pen.s)
        symbol(sub)
    return draw


def sym_cross(pen):
    pen.line(0.3, 0.3, 0.7, 0.7, 0.16, WHITE)
    pen.line(0.7, 0.3, 0.3, 0.7, 0.16, WHITE)


def sym_pause(pen):
    pen.rect(0.3, 0.28, 0.44, 0.72, WHITE)
    pen.rect(0.56, 0.28, 0.7, 0.72, WHITE)


def sym_check(pen):
    pen.lines([(0.28, 0.52), (0.44, 0.68), (0.72, 0.34)], 0.16, WHITE)


def sym_dot(pen):
    pen.circle(0.5, 0.5, 0.14, WHITE)


def sym_bar(pen):
    pen.line(0.3, 0.5, 0.7, 0.5, 0.16, WHITE)


def chart_bar(pen):
    pen.rect(0.06, 0.9, 0.94, 0.96, DARK)
    for x, top, colour in ((0.12, 0.5, BLUE), (0.4, 0.2, GREEN), (0.68, 0.62, ORANGE)):
        pen.frame(x, top, x + 0.22, 0.9, 0.06, DARK, colour)


def chart_line(pen):
    pen.rect(0.06, 0.06, 0.12, 0.94, DARK)
    pen.rect(0.06, 0.88, 0.94, 0.94, DARK)
    pen.lines([(0.18, 0.74), (0.4, 0.46), (0.58, 0.6), (0.88, 0.18)], 0.1, BLUE)


def data_table(pen):
    pen.frame(0.06, 0.12, 0.94, 0.88, 0.07, DARK, WHITE)
    pen.rect(0.06, 0.12, 0.94, 0.34, BLUE)
    pen.line(0.06, 0.61, 0.94, 0.61, 0.06, GREY)
    pen.line(0.5, 0.34, 0.5, 0.88, 0.06, GREY)


def rulegroup(pen):
    Pen(pen.c, pen.ox + 0.2 * pen.s, pen.oy, 0.8 * pen.s).frame(0.08, 0.3, 0.92, 0.92, 0.08, BOXDARK, BOX)
    archive(Pen(pen.c, pen.ox, pen.oy + 0.2 * pen.s, 0.8 * pen.s))


def restore(pen):
    archive(pen)
    pen.circle(0.5, 0.46, 0.34, WHITE)
    pen.poly([(0.5, 0.14), (0.8, 0.44), (0.6, 0.44), (0.6, 0.76), (0.4, 0.76), (0.4, 0.44), (0.2, 0.44)], BLUE)


def duplicate(pen):
    archive(Pen(pen.c, pen.ox + 0.3 * pen.s, pen.oy, 0.7 * pen.s), rgb("e0c89c"))
    archive(Pen(pen.c, pen.ox, pen.oy + 0.3 * pen.s, 0.7 * pen.s))


def rule_add(pen):
    archive(Pen(pen.c, pen.ox, pen.oy, 0.78 * pen.s))
    folder(Pen(pen.c, pen.ox + 0.42 * pen.s, pen.oy + 0.42 * pen.s, 0.58 * pen.s))


def with_badge(base, badge):
    def draw(pen):
        base(Pen(pen.c, pen.ox, pen.oy, 0.8 * pen.s))
        badge(pen)
    return draw


def save(pen):
    pen.frame(0.06, 0.06, 0.94, 0.94, 0.08, DARK, BLUE)
    pen.rect(0.24, 0.06, 0.76, 0.4, WHITE)
    pen.rect(0.56, 0.12, 0.68, 0.34, DARK)
    check_mark(Pen(pen.c, pen.ox + 0.3 * pen.s, pen.oy + 0.44 * pen.s, 0.48 * pen.s), WHITE, 0.22)


def undo(pen):
    arc = [(0.5 + 0.32 * math.cos(math.radians(a)), 0.56 + 0.32 * math.sin(math.radians(a)))
           for a in range(-200, 91, 15)]
    pen.lines(arc, 0.14, BLUE)
    pen.poly([(0.02, 0.44), (0.38, 0.48), (0.14, 0.78)], BLUE)


def show_log(pen):
    page(pen)
    pen.circle(0.66, 0.68, 0.22, DARK)
    pen.circle(0.66, 0.68, 0.15, rgb("dce8f8"))
    pen.line(0.82, 0.84, 0.96, 0.98, 0.1, DARK)


def start_tray(pen):
    clock(Pen(pen.c, pen.ox, pen.oy, 0.84 * pen.s))
    sub = Pen(pen.c, pen.ox + 0.46 * pen.s, pen.oy + 0.46 * pen.s, 0.54 * pen.s)
    sub.circle(0.5, 0.5, 0.5, WHITE)
    play(sub)


def checkbox(checked):
    def draw(pen):
        pen.frame(0.14, 0.14, 0.86, 0.86, 0.08, DARK, WHITE)
        if checked:
            check_mark(Pen(pen.c, pen.ox + 0.18 * pen.s, pen.oy + 0.18 * pen.s, 0.64 * pen.s), GREEN, 0.2)
    return draw


def pair(left, right):
    def draw(canvas):
        left(Pen(canvas, 0, 0, canvas.h))
        right(Pen(canvas, canvas.h, 0, canvas.h))
    return draw


def square(symbol):
    return lambda canvas: symbol(Pen(canvas))


def company(canvas):
    """A plain mark on white: a ring and three bars of falling height."""
    pen = Pen(canvas, 0, 0, canvas.h)
    pen.ring(0.5, 0.5, 0.42, 0.14, BLUE, WHITE)
    pen.line(0.62, 0.62, 0.9, 0.9, 0.16, BLUE)
    for i, height in enumerate((0.8, 0.62, 0.44, 0.3, 0.2)):
        x = 1.3 + i * 0.6
        pen.rect(x, 0.9 - height, x + 0.42, 0.9, BLUE if i % 2 == 0 else DARK)


IMAGES = [
    ("velsum_idle", [16, 128], square(lambda p: logo(p, BLUE))),
    ("velsum_running", [16, 128], square(lambda p: logo(p, GREEN))),
    ("clock", [16], square(clock)),
    ("rule_disabled", [16], square(status(sym_bar, GREY))),
    ("rule_failure", [16], square(status(sym_cross, RED))),
    ("rule_interrupt", [16], square(status(sym_pause, ORANGE))),
    ("rule_success", [16], square(status(sym_check, GREEN))),
    ("rule_unknown", [16], square(status(sym_dot, BLUE))),
    ("tab_chart_bar", [16], square(chart_bar)),
    ("tab_chart_line", [16], square(chart_line)),
    ("tab_data", [16], square(data_table)),
    ("tab_rule", [16], square(archive)),
    ("tab_rulegroup", [16], square(rulegroup)),
    ("checkclock", [(32, 16)], pair(checkbox(True), clock)),
    ("checkfile", [(32, 16)], pair(checkbox(True), page)),
    ("checkfolder", [(32, 16)], pair(checkbox(True), folder)),
    ("uncheckclock", [(32, 16)], pair(checkbox(False), clock)),
    ("uncheckfile", [(32, 16)], pair(checkbox(False), page)),
    ("uncheckfolder", [(32, 16)], pair(checkbox(False), folder)),
    ("restore", [16, 24], square(restore)),
    ("runonce", [16, 24], square(play)),
    ("ruleduplicate", [16, 24], square(duplicate)),
    ("ruleadd", [16, 24], square(rule_add)),
    ("rulenew", [16, 24], square(with_badge(archive, badge_plus))),
    ("ruleremove", [16, 24], square(with_badge(archive, badge_minus))),
    ("rulegroupnew", [16, 24], square(with_badge(clock, badge_plus))),
    ("rulegroupremove", [16, 24], square(with_badge(clock, badge_minus))),
    ("rulesave", [16, 24], square(save)),
    ("ruleundo", [16, 24], square(undo)),
    ("showlog", [16, 24], square(show_log)),
    ("starttray", [16, 24], square(start_tray)),
    ("folderopen", [16], square(lambda p: folder(p, True))),
    ("velsum", [32, 96], square(lambda p: logo(p, BLUE))),
    ("quenderly", [(121, 32)], company),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "gui", "images")
    os.makedirs(out, exist_ok=True)
    for name, sizes, draw in IMAGES:
        for size in sizes:
            w, h = size if isinstance(size, tuple) else (size, size)
            canvas = Canvas(w, h, WHITE if name == "quenderly" else None)
            draw(canvas)
            with open(os.path.join(out, "%s%dx%d.png" % (name, w, h)), "wb") as f:
                f.write(canvas.png())


if __name__ == "__main__":
    main()

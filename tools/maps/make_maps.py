#!/usr/bin/env python3
"""Writes the palette map files shipped in data/: one "red green blue" line per entry, components
0 to 252 (the 6-bit values times four).  Run from the top of the source tree:
    python3 tools/maps/make_maps.py data
"""
import math
import os
import sys

PC_16 = [(0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0), (42, 0, 42), (42, 21, 0),
         (42, 42, 42), (21, 21, 21), (21, 21, 63), (21, 63, 21), (21, 63, 63), (63, 21, 21),
         (63, 21, 63), (63, 63, 21), (63, 63, 63)]


def clamp(v):
    return max(0, min(63, int(math.floor(v + 0.5))))


def startup_256():
    """The program's own 256-colour start-up palette: the 16 PC colours, then three walks around
    the colour wheel with the brightness rising and falling."""
    p = list(PC_16)
    for i in range(16, 256):
        t = (i - 16) / 240.0
        hue = t * 3 * 2 * 3.14159265358979
        light = 0.55 + 0.45 * math.sin(t * 6 * 3.14159265358979)
        p.append(tuple(clamp(63 * (0.5 + 0.5 * math.cos(hue - k * 2.0943951023931953)) * light)
                       for k in range(3)))
    return p


def gradient(stops, n=256):
    """Piecewise-linear through (position 0..1, (r, g, b)) stops."""
    out = []
    for i in range(n):
        t = i / (n - 1)
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                f = 0 if p1 == p0 else (t - p0) / (p1 - p0)
                out.append(tuple(clamp(a + (b - a) * f) for a, b in zip(c0, c1)))
                break
    return out


def periodic(stops, repeats):
    """A gradient that runs `repeats` times over entries 1..255 and joins up with itself, so that
    it cycles without a seam; entry 0 black."""
    one = gradient(stops + [(1.0, stops[0][1])], 64)
    out = [(0, 0, 0)]
    for i in range(1, 256):
        out.append(one[int((i - 1) * repeats * 64 / 255) % 64])
    return out


def hsv(h, s, v):
    h = (h % 1.0) * 6
    i = int(h)
    f = h - i
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i % 6]
    return (clamp(63 * r), clamp(63 * g), clamp(63 * b))


def maps():
    m = {}
    m["default"] = startup_256()
    # altern: the 16 PC colours, then soft pastel bands that alternate warm and cool.
    alt = list(PC_16)
    for i in range(16, 256):
        band = (i - 16) // 12
        f = ((i - 16) % 12) / 11.0
        warm = hsv(0.02 + 0.05 * (band % 4), 0.55, 0.45 + 0.5 * f)
        cool = hsv(0.55 + 0.05 * (band % 3), 0.6, 0.95 - 0.5 * f)
        alt.append(warm if band % 2 == 0 else cool)
    m["altern"] = alt
    m["grey"] = [(clamp(i * 63 / 255),) * 3 for i in range(256)]
    m["fire"] = gradient([(0, (0, 0, 0)), (0.3, (45, 0, 0)), (0.55, (63, 25, 0)),
                          (0.8, (63, 55, 8)), (1.0, (63, 63, 60))])
    m["ocean"] = gradient([(0, (0, 0, 8)), (0.35, (0, 10, 35)), (0.65, (0, 40, 50)),
                           (0.85, (20, 58, 58)), (1.0, (60, 63, 63))])
    # classic16: the 16 PC colours repeated over all 256 entries.
    m["classic16"] = [PC_16[i % 16] for i in range(256)]
    m["rainbow"] = [(0, 0, 0)] + [hsv((i - 1) / 255.0, 1.0, 1.0) for i in range(1, 256)]
    m["sunset"] = gradient([(0, (4, 0, 12)), (0.3, (30, 4, 30)), (0.55, (60, 16, 12)),
                            (0.8, (63, 42, 8)), (1.0, (63, 60, 40))])
    m["ice"] = gradient([(0, (0, 0, 0)), (0.4, (12, 20, 40)), (0.75, (40, 52, 63)),
                         (1.0, (63, 63, 63))])
    m["forest"] = gradient([(0, (2, 6, 0)), (0.4, (8, 30, 4)), (0.7, (30, 45, 10)),
                            (1.0, (58, 60, 30))])
    # The cyclers: periodic bands that join up, for colour cycling.
    m["glow"] = periodic([(0, (0, 0, 20)), (0.5, (63, 63, 30))], 4)
    m["neon"] = periodic([(0, (63, 0, 40)), (0.33, (0, 50, 63)), (0.66, (40, 63, 0))], 3)
    m["bands"] = [(0, 0, 0)] + [hsv(((i - 1) // 8) * 0.137, 0.8, 0.6 + 0.4 * (((i - 1) // 8) % 2))
                                for i in range(1, 256)]
    return m


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "data"
    for name, pal in maps().items():
        assert len(pal) == 256, name
        with open(os.path.join(target, name + ".map"), "w") as f:
            for r, g, b in pal:
                f.write("%3d %3d %3d\n" % (r * 4, g * 4, b * 4))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the 36 frames of the loading animation, icon_loading_1.svg .. icon_loading_36.svg.

One drawing (a grey ring with a green arc on it) turned clockwise by 10 degrees per frame. The
points are turned here rather than by a transform, so every frame is plain path data.
Usage: loading_frames.py <res folder>
"""
import math
import sys

SIZE = 24
CENTRE = 12.0
RADIUS = 9.0
ARC_DEGREES = 100.0  # length of the green arc
START_DEGREES = -90.0  # the first frame's arc starts at the top


def point(degrees):
    angle = math.radians(degrees)
    return CENTRE + RADIUS * math.cos(angle), CENTRE + RADIUS * math.sin(angle)


def frame(index):
    start = START_DEGREES + 10.0 * index
    x0, y0 = point(start)
    x1, y1 = point(start + ARC_DEGREES)
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        f'<svg width="{SIZE}" height="{SIZE}" xmlns="http://www.w3.org/2000/svg">\n'
        f'  <circle cx="{CENTRE:g}" cy="{CENTRE:g}" r="{RADIUS:g}" stroke="#E1E6EC" stroke-width="2"/>\n'
        f'  <path d="M{x0:.3f} {y0:.3f} A{RADIUS:g} {RADIUS:g} 0 0 1 {x1:.3f} {y1:.3f}" '
        'stroke="#10C29B" stroke-width="2"/>\n'
        '</svg>\n'
    )


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: loading_frames.py <res folder>")
    for index in range(36):
        with open(f"{sys.argv[1]}/icon_loading_{index + 1}.svg", "w", encoding="utf-8", newline="\n") as out:
            out.write(frame(index))


if __name__ == "__main__":
    main()

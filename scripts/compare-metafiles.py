#!/usr/bin/env python3
"""Compares Tessaro's drawings of metafiles with independent renderers.

Test tool only. For every enhanced metafile (EMF) and placeable Windows
metafile (WMF) in the given folders it draws the picture with Tessaro
(`oiltool pack` then `oiltool render`), converts it with the reference
renderer (`emf2svg-conv` for EMF, `wmf2svg` for WMF, both rasterised by
`rsvg-convert` at Tessaro's size) and measures how alike the two look.

Metric: both drawings composited on white, turned to grey levels, reduced to
at most 128 pixels a side, blurred with a Gaussian of radius 2, and compared by
the Pearson correlation of their grey levels. Two flat images (no variance)
count as alike when their means are within 8 levels. A file "looks alike"
when the correlation is at least the threshold (0.7 by default).

Needs python3-pil and python3-numpy, emf2svg, libwmf-bin and librsvg2-bin.

Usage: compare-metafiles.py OILTOOL FOLDER... [--threshold T] [--keep DIR]
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy
from PIL import Image, ImageFilter

PLACEABLE_KEY = b"\xd7\xcd\xc6\x9a"


def kind_of(path):
    with open(path, "rb") as f:
        head = f.read(44)
    if len(head) >= 44 and head[0:4] == b"\x01\x00\x00\x00" and head[40:44] == b" EMF":
        return "emf"
    if head[0:4] == PLACEABLE_KEY:
        return "wmf"
    return None


def run(command):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          timeout=120).returncode == 0


def tessaro_drawing(oiltool, path, work):
    oil = os.path.join(work, "t.oil")
    png = os.path.join(work, "t.png")
    if not run([oiltool, "pack", oil, path]) or not run([oiltool, "render", oil, "0", png]):
        return None
    return Image.open(png).convert("RGBA")


def reference_drawing(kind, path, size, work):
    svg = os.path.join(work, "r.svg")
    png = os.path.join(work, "r.png")
    if os.path.exists(svg):
        os.remove(svg)
    if kind == "emf":
        ok = run(["emf2svg-conv", "-i", path, "-o", svg])
    else:
        ok = run(["wmf2svg", "-o", svg, path])
    if not ok or not os.path.exists(svg):
        return None
    if not run(["rsvg-convert", "-w", str(size[0]), "-h", str(size[1]), "-o", png, svg]):
        return None
    return Image.open(png).convert("RGBA")


def grey_map(image, size):
    white = Image.new("RGBA", image.size, (255, 255, 255, 255))
    white.alpha_composite(image)
    grey = white.convert("L").resize(size, Image.LANCZOS)
    return numpy.asarray(grey.filter(ImageFilter.GaussianBlur(2)), dtype=numpy.float64)


def likeness(ours, theirs):
    scale = 128 / max(ours.size)
    size = (max(1, round(ours.size[0] * scale)), max(1, round(ours.size[1] * scale)))
    a, b = grey_map(ours, size), grey_map(theirs, size)
    if a.std() < 1e-6 or b.std() < 1e-6:
        return 1.0 if abs(a.mean() - b.mean()) <= 8 else 0.0
    return float(numpy.corrcoef(a.ravel(), b.ravel())[0, 1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("oiltool")
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--threshold", type=float, default=0.7)
    parser.add_argument("--keep", help="folder to keep both drawings of every file in")
    args = parser.parse_args()

    files = []
    for folder in args.folders:
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and kind_of(path):
                files.append(path)

    alike = compared = 0
    rows = []
    with tempfile.TemporaryDirectory() as work:
        for path in files:
            name = os.path.basename(path)
            ours = tessaro_drawing(args.oiltool, path, work)
            if ours is None:
                rows.append((name, None, "Tessaro refused it"))
                continue
            theirs = reference_drawing(kind_of(path), path, ours.size, work)
            if theirs is None:
                rows.append((name, None, "no reference drawing"))
                continue
            score = likeness(ours, theirs)
            compared += 1
            alike += score >= args.threshold
            rows.append((name, score, "alike" if score >= args.threshold else "differs"))
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                ours.save(os.path.join(args.keep, name + ".tessaro.png"))
                theirs.save(os.path.join(args.keep, name + ".reference.png"))

    for name, score, verdict in rows:
        shown = "   -  " if score is None else "%6.3f" % score
        print("%-24s %s  %s" % (name, shown, verdict))
    print("\n%d of %d compared drawings look alike (correlation >= %.2f); %d files in all"
          % (alike, compared, args.threshold, len(files)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

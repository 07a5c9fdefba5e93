#!/usr/bin/env python3
"""Reads an X window dump (xwd) of a TrueColor window and reports, for the
rectangle X Y W H, how many pixels are dark (text); with --png PATH it also
writes the whole dump as a PNG picture. Used by scripts/smoke-gui.sh."""
import argparse
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    if bits_per_pixel not in (24, 32) or depth < 24:
        sys.exit(f"xwd-region: {bits_per_pixel}-bit pixels are not handled")
    step = bits_per_pixel // 8
    start = header_size + 12 * ncolors
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift(m) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line : start + y * bytes_per_line + width * step]
        if step == 4:
            values = struct.unpack(f"{order}{width}I", line)
        else:
            big = order == ">"
            values = [int.from_bytes(line[i : i + 3], "big" if big else "little") for i in range(0, len(line), 3)]
        rows.append([tuple((v >> s) & 0xFF for s in shifts) for v in values])
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dump")
    parser.add_argument("x", type=int)
    parser.add_argument("y", type=int)
    parser.add_argument("w", type=int)
    parser.add_argument("h", type=int)
    parser.add_argument("--png")
    args = parser.parse_args()
    width, height, rows = read_xwd(args.dump)
    dark = 0
    for y in range(args.y, min(args.y + args.h, height)):
        for x in range(args.x, min(args.x + args.w, width)):
            r, g, b = rows[y][x]
            if (r * 299 + g * 587 + b * 114) // 1000 < 100:
                dark += 1
    if args.png:
        write_png(args.png, width, height, rows)
    print(dark)


if __name__ == "__main__":
    main()

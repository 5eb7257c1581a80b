#!/usr/bin/env python3
"""BMP files of every depth OnDiskBitmap reads, shown through the pixel
shader it makes, must give the pixels PIL reads from the same files.

PIL writes 1, 8, 24 and 32-bit files (odd widths, so rows carry padding);
this script writes the forms PIL cannot write (PIL reads them all but the
2-bit one, whose pixels are the colours its indexes name): 2 and 4-bit, 8-bit with a short
colour table, 16-bit 5-5-5 without bit fields, 5-6-5 and 5-5-5 bit fields
after 40 and 108-byte headers, 32-bit bit fields, the 12-byte core header,
and colour-table entries whose reserved byte is not zero.  Sixteen-bit
channels are compared on the bits the file holds (the reader leaves the
low bits zero).  A file whose pixel rows stop early reads as black where
the rows are missing.

Usage: bmp_matches_pil.py BMP_PIXELS
"""
import io
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.append("/usr/lib/python3/dist-packages")  # Debian's python3-pil on another Python 3
from PIL import Image  # noqa: E402


def pack_rows(width, depth, rows):
    """Pixel rows bottom row first, each padded to four bytes."""
    stride = (depth * width + 31) // 32 * 4
    out = b""
    for row in reversed(rows):
        if depth < 8:
            bits = 0
            for value in row:
                bits = (bits << depth) | value
            nbits = depth * width
            bits <<= (-nbits) % 8
            data = bits.to_bytes((nbits + 7) // 8, "big")
        elif depth == 8:
            data = bytes(row)
        elif depth == 16:
            data = b"".join(struct.pack("<H", v) for v in row)
        elif depth == 24:
            data = b"".join(bytes((b, g, r)) for r, g, b in row)
        else:
            data = b"".join(struct.pack("<I", v) for v in row)
        out += data + bytes(stride - len(data))
    return out


def bmp(width, height, depth, rows, palette=(), header_size=40, compression=0, masks=None, colors_used=0,
        reserved=0):
    """A BMP file: a core (12-byte) or Windows header, optional bit-field
    masks and colour table, and the rows."""
    pixels = pack_rows(width, depth, rows)
    if header_size == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, depth)
        table = b"".join(bytes((b, g, r)) for r, g, b in palette)
    else:
        info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, depth, compression, len(pixels), 2835, 2835,
                           colors_used, 0)
        if masks is not None:
            info += struct.pack("<III", *masks)
        info += bytes(header_size - len(info)) if len(info) < header_size else b""
        table = b"".join(bytes((b, g, r, reserved)) for r, g, b in palette)
    offset = 14 + len(info) + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    return head + info + table + pixels


def pil_file(image):
    out = io.BytesIO()
    image.save(out, "BMP")
    return out.getvalue()


# Pixels of the fixtures PIL cannot read, by name.
expected_without_pil = {}


def fixtures():
    rnd = random.Random(43)

    def colors(n):
        return [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(n)]

    def indexes(width, height, count):
        return [[rnd.randrange(count) for _ in range(width)] for _ in range(height)]

    files = {}
    one = Image.new("1", (13, 7))
    one.putdata([rnd.randrange(2) * 255 for _ in range(13 * 7)])
    files["pil_1bit"] = (pil_file(one), None)
    grey = Image.new("L", (9, 5))
    grey.putdata([rnd.randrange(256) for _ in range(9 * 5)])
    files["pil_8bit_grey"] = (pil_file(grey), None)
    paletted = Image.new("P", (11, 6))
    paletted.putpalette([c for rgb in colors(200) for c in rgb])
    paletted.putdata([rnd.randrange(200) for _ in range(11 * 6)])
    files["pil_8bit_palette"] = (pil_file(paletted), None)
    rgb = Image.new("RGB", (7, 5))
    rgb.putdata(colors(7 * 5))
    files["pil_24bit"] = (pil_file(rgb), None)
    rgba = Image.new("RGBA", (5, 3))
    rgba.putdata([c + (rnd.randrange(256),) for c in colors(5 * 3)])
    files["pil_32bit"] = (pil_file(rgba), None)

    # PIL reads no 2-bit files: the expected pixels are the colours the
    # indexes name.
    two_bit_rows, two_bit_colors = indexes(11, 3, 4), colors(4)
    files["2bit"] = (bmp(11, 3, 2, two_bit_rows, two_bit_colors), None)
    expected_without_pil["2bit"] = [[two_bit_colors[i] for i in row] for row in two_bit_rows]
    files["4bit_reserved_byte"] = (bmp(9, 4, 4, indexes(9, 4, 16), colors(16), reserved=0xAA), None)
    files["8bit_five_colours"] = (bmp(6, 3, 8, indexes(6, 3, 5), colors(5), colors_used=5), None)
    words = [[rnd.randrange(0x8000) for _ in range(5)] for _ in range(3)]
    files["16bit_555"] = (bmp(5, 3, 16, words), (0xF8, 0xF8, 0xF8))
    words = [[rnd.randrange(0x10000) for _ in range(7)] for _ in range(3)]
    files["16bit_565_bitfields"] = (bmp(7, 3, 16, words, compression=3, masks=(0xF800, 0x07E0, 0x001F)),
                                    (0xF8, 0xFC, 0xF8))
    words = [[rnd.randrange(0x8000) for _ in range(3)] for _ in range(2)]
    files["16bit_555_v4_header"] = (bmp(3, 2, 16, words, header_size=108, compression=3,
                                        masks=(0x7C00, 0x03E0, 0x001F)), (0xF8, 0xF8, 0xF8))
    words = [[rnd.randrange(1 << 32) for _ in range(3)] for _ in range(3)]
    files["32bit_bitfields"] = (bmp(3, 3, 32, words, compression=3, masks=(0xFF0000, 0xFF00, 0xFF)), None)
    files["core_8bit"] = (bmp(4, 3, 8, indexes(4, 3, 256), colors(256), header_size=12), None)
    files["core_1bit"] = (bmp(10, 2, 1, indexes(10, 2, 2), colors(2), header_size=12), None)
    return files


def run_reader(bmp_pixels, paths):
    """What the reader shows for each file: (width, height, rows) or an
    error text."""
    out = subprocess.run([bmp_pixels] + paths, check=True, capture_output=True, text=True).stdout.splitlines()
    shown = {}
    i = 0
    while i < len(out):
        path = out[i]
        if out[i + 1].startswith("error: "):
            shown[path] = out[i + 1]
            i += 2
            continue
        width, height = map(int, out[i + 1].split())
        shown[path] = (width, height, [line.split() for line in out[i + 2:i + 2 + height]])
        i += 2 + height
    return shown


def main():
    bmp_pixels = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="bmp-") as tmp:
        files = fixtures()
        paths = {}
        for name, (data, _) in files.items():
            paths[name] = os.path.join(tmp, name + ".bmp")
            with open(paths[name], "wb") as f:
                f.write(data)
        # Rows stored last (the top of the image) missing from the file, one
        # of them in the middle of a pixel.
        rows = [[(0x10 * y, 0x20, 0x30 + x) for x in range(4)] for y in range(4)]
        truncated = bmp(4, 4, 24, rows)
        truncated_path = os.path.join(tmp, "truncated.bmp")
        with open(truncated_path, "wb") as f:
            f.write(truncated[:-2 * 12 - 5])
        shown = run_reader(bmp_pixels, list(paths.values()) + [truncated_path])

        for name, (data, keep) in files.items():
            if name in expected_without_pil:
                pixels = expected_without_pil[name]
            else:
                image = Image.open(paths[name]).convert("RGB")
                pixels = [[image.getpixel((x, y)) for x in range(image.width)] for y in range(image.height)]
            expected = []
            for pixel_row in pixels:
                row = []
                for r, g, b in pixel_row:
                    if keep:
                        r, g, b = r & keep[0], g & keep[1], b & keep[2]
                    row.append("%02x%02x%02x" % (r, g, b))
                expected.append(row)
            got = shown.get(paths[name])
            if got != (len(pixels[0]), len(pixels), expected):
                print("FAIL %s: PIL reads\n  %r\nthe board shows\n  %r" % (name, expected, got))
                failures += 1

        # The cut leaves two and a third pixels of row 2.
        expected_rows = [["000000"] * 4, ["000000"] * 4, ["202030", "202031", "000000", "000000"],
                         ["%02x20%02x" % (0x30, 0x30 + x) for x in range(4)]]
        got = shown.get(truncated_path)
        if got != (4, 4, expected_rows):
            print("FAIL truncated rows: expected %r, got %r" % (expected_rows, got))
            failures += 1
    print("%d files, %d failures" % (len(files) + 1, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

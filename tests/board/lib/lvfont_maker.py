# Writes small bitmap font files (sections head, cmap, loca, glyf) for the
# on-disk font tests; runs on the board, so it uses only struct and bytes.
# A glyph is (advance, box_x, box_y, rows), rows a list of strings of "#"
# and "." (one pixel value of 1 or 0 each); glyph ids follow the sorted code
# points, mapped by one sparse range.
import struct


def _section(tag, data):
    return struct.pack("<I", 8 + len(data)) + tag + data


def _head(font_size, ascent, width, bpp, xy_bits, wh_bits, adv_bits):
    data = bytearray(35)
    struct.pack_into("<H", data, 14 - 8, font_size)
    struct.pack_into("<H", data, 16 - 8, ascent)
    struct.pack_into("<H", data, 30 - 8, width)
    data[34 - 8] = 0  # 16-bit glyph offsets
    data[37 - 8] = bpp
    data[38 - 8] = xy_bits
    data[39 - 8] = wh_bits
    data[40 - 8] = adv_bits
    return _section(b"head", bytes(data))


class _Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.n = 0

    def done(self):
        if self.n:
            self.out.append(self.acc << (8 - self.n))
        return bytes(self.out)


def _glyph(glyph, bpp, xy_bits, wh_bits, adv_bits):
    advance, box_x, box_y, rows = glyph
    bits = _Bits()
    bits.put(advance, adv_bits)
    bits.put(box_x & ((1 << xy_bits) - 1), xy_bits)
    bits.put(box_y & ((1 << xy_bits) - 1), xy_bits)
    bits.put(len(rows[0]) if rows else 0, wh_bits)
    bits.put(len(rows), wh_bits)
    for row in rows:
        for pixel in row:
            bits.put(1 if pixel == "#" else 0, bpp)
    return bits.done()


def font_bytes(glyphs, font_size=12, ascent=10, width=0, bpp=1, sections=("head", "cmap", "loca", "glyf"),
               cmap_count=None):
    """The file for glyphs ({code point: glyph}); `sections` picks and
    orders the sections, `cmap_count` overrides the subtable count."""
    xy_bits, wh_bits, adv_bits = 5, 5, 8
    codes = sorted(glyphs)
    records = [_glyph(glyphs[c], bpp, xy_bits, wh_bits, adv_bits) for c in codes]
    offsets, glyf = [], b""
    for record in records:
        offsets.append(8 + len(glyf))
        glyf += record
    first = codes[0]
    deltas = b"".join(struct.pack("<H", c - first) for c in codes)
    count = 1 if cmap_count is None else cmap_count
    subtable = struct.pack("<IIHHHBB", 12 + 16, first, codes[-1] - first + 1, 0, len(codes), 3, 0)
    parts = {
        "head": _head(font_size, ascent, width, bpp, xy_bits, wh_bits, adv_bits),
        "cmap": _section(b"cmap", struct.pack("<I", count) + subtable + deltas),
        "loca": _section(b"loca", struct.pack("<I", len(codes)) + b"".join(struct.pack("<H", o) for o in offsets)),
        "glyf": _section(b"glyf", glyf),
    }
    return b"".join(parts[name] for name in sections)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)

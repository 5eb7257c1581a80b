# fontio and terminalio.FONT: glyph descriptions, the bounding box, the
# read-only bitmap, and the cell layout of all 95 glyphs (the exact A, the
# rows each kind of character may use, the blank last column).
# board: lib report
import fontio
import terminalio
from report import attempt, setitem

font = terminalio.FONT
print(type(font) is fontio.BuiltinFont, font.get_bounding_box())
bitmap = font.bitmap
print("bitmap", bitmap.width, bitmap.height)
for code in (65, 32, 126, 127, 31, 233):
    print(code, font.get_glyph(code))
glyph = font.get_glyph(65)
print(glyph.bitmap is bitmap, glyph.tile_index, glyph.shift_x, isinstance(glyph, tuple))
print(fontio.Glyph(1, 2, 3, 4, 5, 6, 7, 8).shift_y)
attempt("get_glyph('A')", lambda: font.get_glyph("A"))
attempt("write", lambda: setitem(bitmap, (0, 0), 1))
attempt("BuiltinFont()", lambda: fontio.BuiltinFont())


def rows_of(char):
    x0 = (ord(char) - 32) * 6
    return ["".join("#" if bitmap[x0 + x, y] else "." for x in range(6)) for y in range(12)]


print("\n".join(rows_of("A")))

capitals_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
descenders = "gjpqy"
row_10 = descenders + "Q_,;$"
rows_0_1 = "ij'\"^`~"
problems = []
for code in range(32, 127):
    char = chr(code)
    rows = rows_of(char)
    inked = [y for y in range(12) if "#" in rows[y]]
    if char != "%" and any(row[5] == "#" for row in rows):
        problems.append(char + " uses column 5")
    if char in capitals_digits and char != "Q" and (inked[0], inked[-1]) != (2, 9):
        problems.append(char + " spans rows %d-%d" % (inked[0], inked[-1]))
    if char in descenders and inked[-1] != 11:
        problems.append(char + " does not reach row 11")
    if "#" in rows[11] and char not in descenders:
        problems.append(char + " in row 11")
    if "#" in rows[10] and char not in row_10:
        problems.append(char + " in row 10")
    if ("#" in rows[0] or "#" in rows[1]) and char not in rows_0_1:
        problems.append(char + " in rows 0-1")
    if char == " " and inked:
        problems.append("space is not blank")
print("layout problems", problems)

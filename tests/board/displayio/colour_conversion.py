# displayio.ColorConverter and Colorspace: conversions to RGB565 from each
# input format, the one transparent colour, dither, and the errors.
# board: lib report
from displayio import ColorConverter, Colorspace
import displayio
from report import attempt


plain = ColorConverter()
print([hex(plain.convert(c)) for c in (0xFF0000, 0x123456, 0xFFFFFF, 0)])
for space, value in ((Colorspace.RGB565, 0xF800), (Colorspace.RGB565_SWAPPED, 0x00F8), (Colorspace.L8, 0x80),
                     (Colorspace.RGB555, 0x03E0), (Colorspace.BGR565, 0x001F), (Colorspace.BGR555_SWAPPED, 0x007C)):
    print(space, hex(ColorConverter(input_colorspace=space).convert(value)))

plain.make_transparent(0x00FF00)
print("transparent converts to", plain.convert(0x00FF00))
attempt("second make_transparent", lambda: plain.make_transparent(0x00FF00))
plain.make_opaque(5)
plain.make_transparent(0x0000FF)
print("after make_opaque", hex(plain.convert(0x00FF00)), plain.convert(0x0000FF))
attempt("make_opaque('x')", lambda: plain.make_opaque("x"))
attempt("convert('x')", lambda: plain.convert("x"))
attempt("input_colorspace=1", lambda: ColorConverter(input_colorspace=1))
attempt("positional dither", lambda: ColorConverter(True))

dithered = ColorConverter(dither=True)
print("dither", dithered.dither, ColorConverter().dither)
dithered.dither = 0
print("dither after setting 0", dithered.dither)
print(displayio.Colorspace.BGR555, repr(Colorspace.L8))
print(Colorspace.RGB888 == Colorspace.RGB888, Colorspace.RGB888 == Colorspace.RGB565)

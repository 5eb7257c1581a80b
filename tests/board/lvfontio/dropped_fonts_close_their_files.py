# Fonts the program drops close their files: a volume keeps at most 64
# different files open for reading, and fonts of more files than that,
# each dropped after use, neither run it out for the fonts after them nor
# for open().
# board: lib lvfont_maker
import os

import lvfontio
from lvfont_maker import font_bytes, write

os.mkdir("/fonts")
for i in range(70):
    write("/fonts/f%d.bin" % i, font_bytes({32: (8, 0, 0, []), 65: (8, 1, 0, ["#" * 6] * 10)}, width=8))
print("fonts", sum(lvfontio.OnDiskFont("/fonts/f%d.bin" % i).get_bounding_box()[0] for i in range(70)))
print("files", sum(len(open("/fonts/f%d.bin" % i, "rb").read(4)) for i in range(70)))

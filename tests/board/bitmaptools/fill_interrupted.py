# board: send-after "go\r\n" "\x03"
# A flood fill of a large bitmap stops at Ctrl-C: KeyboardInterrupt reaches
# the program, part of the region holds the fill value and the rest does not.
import bitmaptools
from displayio import Bitmap

b = Bitmap(320, 240, 2)
print("go")
try:
    bitmaptools.boundary_fill(b, 0, 0, 1)
    print("finished")
except KeyboardInterrupt:
    print("interrupted")
filled = sum(b[x, y] for x in range(0, 320, 4) for y in range(0, 240, 4))
print("partly filled", 0 < filled < 80 * 60, "start pixel", b[0, 0], "far corner", b[319, 239])

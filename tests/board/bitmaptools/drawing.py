# bitmaptools drawing and geometry: the pixels fill_region, draw_line,
# draw_polygon, draw_circle, boundary_fill and replace_color store, and
# every value and size error.
# board: lib report
import array

import bitmaptools
from displayio import Bitmap
from report import attempt


def show(bitmap):
    for y in range(bitmap.height):
        print("".join("%x" % bitmap[x, y] if bitmap[x, y] else "." for x in range(bitmap.width)))


def fresh(w=8, h=6):
    return Bitmap(w, h, 16)  # 4 bits a value


print("fill_region")
b = fresh()
bitmaptools.fill_region(b, 1, 1, 4, 3, 5)
bitmaptools.fill_region(b, 6, 4, None, None, 2)
bitmaptools.fill_region(b, 2, 0, 2, 6, 9)  # x2 = x1: nothing
show(b)

print("draw_line")
b = fresh(10, 6)
bitmaptools.draw_line(b, 0, 0, 3, 1, 1)
bitmaptools.draw_line(b, 5, 5, 5, 5, 2)
bitmaptools.draw_line(b, 9, -10, 9, 1000, 3)
bitmaptools.draw_line(b, -5, 3, 20, 3, 4)
bitmaptools.draw_line(b, 6, 0, 4, 5, 5)
bitmaptools.draw_line(b, 0, 5, 3, 2, 6)
show(b)

print("draw_polygon")
b = fresh(10, 6)
bitmaptools.draw_polygon(b, array.array("h", [1, 8, 8]), array.array("h", [1, 1, 4]), 7)
bitmaptools.draw_polygon(b, array.array("b", [0, 3]), array.array("b", [5, 5]), 3, close=False)
bitmaptools.draw_polygon(b, array.array("i", [9]), array.array("i", [0]), 1)
bitmaptools.draw_polygon(b, array.array("h"), array.array("h"), 1)
show(b)

print("draw_circle")
b = fresh(5, 5)
bitmaptools.draw_circle(b, 2, 2, 2, 1)
show(b)
b = fresh(7, 7)
bitmaptools.draw_circle(b, 3, 3, 3, 2)
bitmaptools.draw_circle(b, 3, 3, 0, 3)
bitmaptools.draw_circle(b, 7, 0, 1, 4)  # x equal to the width passes
show(b)

print("boundary_fill")
b = fresh(7, 5)
bitmaptools.draw_polygon(b, array.array("h", [1, 5, 5, 1]), array.array("h", [0, 0, 4, 4]), 1)
bitmaptools.boundary_fill(b, 3, 2, 2)
bitmaptools.boundary_fill(b, 0, 0, 3)
show(b)
bitmaptools.boundary_fill(b, 3, 2, 2)  # already that value: nothing
bitmaptools.boundary_fill(b, 3, 2, 4, 1)  # start pixel not 1: nothing
show(b)

print("replace_color")
bitmaptools.replace_color(b, 3, 0)
bitmaptools.replace_color(b, 1, 1)
show(b)

print("values")
b = fresh(4, 2)
bitmaptools.fill_region(b, 0, 0, 1, 1, 15)
attempt("16 on 4 bits", lambda: bitmaptools.fill_region(b, 0, 0, 1, 1, 16))
attempt("-1 on 4 bits", lambda: bitmaptools.draw_line(b, 0, 0, 1, 1, -1))
wide = Bitmap(2, 1, 65536)
bitmaptools.fill_region(wide, 0, 0, 2, 1, 65535)
attempt("65536 on 16 bits", lambda: bitmaptools.fill_region(wide, 0, 0, 1, 1, 65536))
print("16 bits", wide[0, 0])

print("errors")
attempt("not a bitmap", lambda: bitmaptools.fill_region(5, 0, 0, 1, 1, 1))
attempt("x1 past", lambda: bitmaptools.fill_region(b, 5, 0, 6, 1, 1))
attempt("x2 before x1", lambda: bitmaptools.fill_region(b, 2, 0, 1, 1, 1))
attempt("y2 past", lambda: bitmaptools.fill_region(b, 0, 0, 1, 3, 1))
attempt("x1 str", lambda: bitmaptools.fill_region(b, "a", 0, 1, 1, 1))
attempt("polygon sizes", lambda: bitmaptools.draw_polygon(b, array.array("h", [1]), array.array("i", [1]), 1))
attempt("polygon lengths", lambda: bitmaptools.draw_polygon(b, array.array("h", [1, 2]), array.array("h", [1]), 1))
attempt("polygon list", lambda: bitmaptools.draw_polygon(b, [1, 2], [1, 2], 1))
attempt("polygon value", lambda: bitmaptools.draw_polygon(b, array.array("h", [1]), array.array("h", [1]), 99))
attempt("circle x", lambda: bitmaptools.draw_circle(b, 5, 0, 1, 1))
attempt("circle y", lambda: bitmaptools.draw_circle(b, 0, -1, 1, 1))
attempt("circle radius", lambda: bitmaptools.draw_circle(b, 0, 0, -1, 1))
attempt("circle value", lambda: bitmaptools.draw_circle(b, 0, 0, 1, 16))
attempt("fill value", lambda: bitmaptools.boundary_fill(b, 0, 0, 16))
attempt("fill background", lambda: bitmaptools.boundary_fill(b, 0, 0, 1, 16))
attempt("fill start", lambda: bitmaptools.boundary_fill(b, 4, 0, 1))
attempt("replace", lambda: bitmaptools.replace_color(b, 1, 16))
attempt("replace negative", lambda: bitmaptools.replace_color(b, -1, 0))

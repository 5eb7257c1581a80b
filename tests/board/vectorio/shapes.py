# vectorio shapes as a program sees them: which points each shape holds,
# its properties and what setting them stores, and the errors of the
# constructors, the setters and contains.
# board: lib report
from displayio import ColorConverter, Palette
from report import attempt
from vectorio import Circle, Polygon, Rectangle

pal = Palette(4)


def inside(shape, points):
    return "".join("1" if shape.contains(x, y) else "0" for x, y in points)


def rows(shape, x1, y1, x2, y2):
    for y in range(y1, y2):
        print("".join("#" if shape.contains(x, y) else "." for x in range(x1, x2)))


print("circle radius 1")
rows(Circle(pixel_shader=pal, radius=1), -2, -2, 3, 3)
c5 = Circle(pixel_shader=pal, radius=5)
print("r5 (3,4) (4,4) (5,0) (6,0)", inside(c5, [(3, 4), (4, 4), (5, 0), (6, 0)]))
c5.radius = 0
print("radius 0", c5.radius, inside(c5, [(0, 0), (1, 0)]))
c5.radius = -7
print("radius -7 stores", c5.radius)

r = Rectangle(pixel_shader=pal, width=4, height=2, x=10, y=20)
print("rect columns -1..4 of row 0", inside(r, [(x, 20) for x in range(9, 15)]))
print("rect rows", inside(r, [(10, 19), (10, 20), (10, 21), (10, 22)]))
r.width = -3
print("width -3 stores", r.width, r.height)

tri = Polygon(pixel_shader=pal, points=[(0, 0), (10, 0), (0, 10)])
print("triangle (0,0) (5,4) (5,5) (10,0)", inside(tri, [(0, 0), (5, 4), (5, 5), (10, 0)]))
bow = Polygon(pixel_shader=pal, points=[(0, 0), (10, 10), (10, 0), (0, 10)])
print("bow tie (2,5) (8,5) (5,2) (5,8)", inside(bow, [(2, 5), (8, 5), (5, 2), (5, 8)]))
# A square walked twice winds 2 around its inside.
twice = Polygon(pixel_shader=pal, points=[(0, 0), (4, 0), (4, 4), (0, 4), (0, 0), (4, 0), (4, 4), (0, 4)])
print("twice round (2,2) (5,2)", inside(twice, [(2, 2), (5, 2)]))
print("points", tri.points)
tri.points = [(1, 1), (3, 1), (1, 3)]
print("new points", tri.points, tri.contains(0, 0), tri.contains(1, 1))


class Points(list):
    pass


tri.points = Points([(0, 0), (2, 0), (0, 2)])
print("list subclass", tri.points)

print("position and location")
s = Rectangle(pixel_shader=ColorConverter(), width=2, height=2, x=-5, y=7)
print(s.x, s.y, s.location, s.hidden, type(s.pixel_shader).__name__)
s.location = (3, 4)
print(s.location, s.contains(3, 4), s.contains(2, 4))
s.location = [5, 6]
print("list location", s.location)
s.hidden = True
print("hidden still contains", s.hidden, s.contains(5, 6))
s.x = 32767
s.y = -32768
print("extremes", s.location)

print("colour index")
c = Circle(pixel_shader=pal, radius=2, color_index=3)
print(c.color_index)
c.color_index = -1
print("-1 reads", c.color_index)
c.color_index = 65536 + 2
print("65538 reads", c.color_index)

print("errors")
attempt("positional", lambda: Circle(pal, 3))
attempt("radius 0", lambda: Circle(pixel_shader=pal, radius=0))
attempt("width 0", lambda: Rectangle(pixel_shader=pal, width=0, height=1))
attempt("height 0", lambda: Rectangle(pixel_shader=pal, width=1, height=0))
attempt("no shader", lambda: Circle(radius=1))
attempt("bad shader", lambda: Circle(pixel_shader=5, radius=1))
attempt("x far", lambda: Circle(pixel_shader=pal, radius=1, x=40000))
attempt("y far", lambda: Circle(pixel_shader=pal, radius=1, y=-40000))
attempt("two points", lambda: Polygon(pixel_shader=pal, points=[(0, 0), (1, 1)]))
attempt("tuple of points", lambda: Polygon(pixel_shader=pal, points=((0, 0), (1, 1), (2, 0))))
attempt("list point", lambda: Polygon(pixel_shader=pal, points=[(0, 0), [1, 1], (2, 0)]))
attempt("3-tuple point", lambda: Polygon(pixel_shader=pal, points=[(0, 0), (1, 1, 1), (2, 0)]))
attempt("float x", lambda: Polygon(pixel_shader=pal, points=[(0, 0), (1.5, 1), (2, 0)]))
attempt("y far", lambda: Polygon(pixel_shader=pal, points=[(0, 0), (1, 40000), (2, 0)]))
p = Polygon(pixel_shader=pal, points=[(0, 0), (4, 0), (0, 4)])
attempt("bad point keeps none", lambda: setattr(p, "points", [(0, 0), (1, "a"), (2, 0)]))
print("after failed points", p.points, p.contains(0, 0))
attempt("points tuple", lambda: setattr(p, "points", ((0, 0), (1, 1), (2, 0))))
attempt("location 3", lambda: setattr(s, "location", (1, 2, 3)))
attempt("location str", lambda: setattr(s, "location", (1, "2")))
attempt("location int", lambda: setattr(s, "location", 5))
attempt("location far", lambda: setattr(s, "location", (0, 99999)))
attempt("x far", lambda: setattr(s, "x", -32769))
attempt("shader setter", lambda: setattr(s, "pixel_shader", None))
attempt("contains far", lambda: s.contains(0, 32768))
print("location kept", s.location)

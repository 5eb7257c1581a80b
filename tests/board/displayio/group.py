# displayio.Group: the layer list and its errors, one group per layer,
# groups inside their own tree, scale limits, position and
# hiding, subclasses.
# board: lib report
from displayio import Bitmap, Group, Palette, TileGrid
from report import attempt, setitem


def sprite(x=0):
    return TileGrid(Bitmap(2, 2, 2), pixel_shader=Palette(2), x=x)


g = Group()
print("empty", len(g), bool(g), g.scale, g.x, g.y, g.hidden, list(g))
a, b, c = sprite(1), sprite(2), sprite(3)
g.append(a)
g.insert(0, b)
g.insert(2, c)
print("order", [t.x for t in g], g.index(c), len(g), bool(g))
attempt("insert(4)", lambda: g.insert(4, sprite()))
attempt("insert(-4)", lambda: g.insert(-4, sprite()))
attempt("insert('a')", lambda: g.insert("a", sprite()))
attempt("append same grid", lambda: g.append(a))
attempt("second group", lambda: Group().append(a))
attempt("append Bitmap", lambda: g.append(Bitmap(1, 1, 2)))
attempt("append 5", lambda: g.append(5))
attempt("index of another", lambda: g.index(sprite()))
attempt("remove another", lambda: g.remove(sprite()))
print("popped", g.pop().x, g.pop(0).x, len(g))
other = Group()
other.append(b)
other.remove(b)
g.append(b)
g.remove(b)
print("after pop b joins another group, then this one again")
attempt("pop(5)", lambda: g.pop(5))
g[0] = c
print("replaced", g[0].x, g[-1].x)
attempt("g[0] = g[0]", lambda: setitem(g, 0, g[0]))
attempt("g[0:1]", lambda: g[0:1])
attempt("g[3]", lambda: g[3])
del g[0]
print("deleted", len(g))

outer = Group(scale=2, x=5, y=-4)
inner = Group()
outer.append(inner)
attempt("group in two groups", lambda: Group().append(inner))
attempt("group in itself", lambda: inner.append(inner))
top, middle = Group(), Group()
top.append(middle)
attempt("group into its own tree", lambda: middle.append(top))
attempt("loose group in itself", lambda: top.append(top))
for scale in (0, 32768, -1):
    attempt("Group(scale=%d)" % scale, lambda: Group(scale=scale))
attempt("Group(2)", lambda: Group(2))
attempt("scale = 0", lambda: setattr(outer, "scale", 0))
attempt("scale = 40000", lambda: setattr(outer, "scale", 40000))
outer.scale = 3
outer.x = 7
outer.y = 9
print("outer", outer.scale, outer.x, outer.y)
outer.hidden = 1
print("hidden", outer.hidden, inner.hidden)

order = Group()
for x in (3, 1, 2):
    order.append(sprite(x))
order.sort(key=lambda t: t.x)
print("sorted", [t.x for t in order])
order.sort(key=lambda t: t.x, reverse=True)
print("reversed", [t.x for t in order])


class Layer(Group):
    def __init__(self):
        super().__init__(scale=2)
        self.label = "layer"


layer = Layer()
layer.append(sprite(9))
g.append(layer)
print("subclass", layer.label, layer.scale, len(layer), g[-1] is layer)

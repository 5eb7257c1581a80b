# gifio.GifWriter on a file it opened, dropped without deinit: the collector
# finishes the writer (trailer written, file closed) before the file it
# opened, so the file is whole and nothing is reported; also for several
# writers dropped together with other files.
import gc
from displayio import Colorspace
from gifio import GifWriter


def ending(path):
    data = open(path, "rb").read()
    return "%s %d %s" % (path, len(data), " ".join("%02x" % b for b in data[-4:]))


# Dropped inside a function: the collector scans the machine stack
# conservatively, and a word left there by the module's own code could keep
# a writer dropped at module level reachable in some memory layout.
def make_one():
    w = GifWriter("/dropped.gif", 4, 4, Colorspace.L8)
    w.add_frame(bytes(range(16)))


make_one()
gc.collect()
print(ending("/dropped.gif"))

def make_and_drop():
    kept = []
    for i in range(4):
        kept.append(open("/other%d.txt" % i, "w"))
        g = GifWriter("/many%d.gif" % i, 2, 2, Colorspace.RGB565, loop=False)
        g.add_frame(bytes(8))
        kept.append(g)


make_and_drop()
gc.collect()
for i in range(4):
    print(ending("/many%d.gif" % i))

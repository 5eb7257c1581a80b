# rainbowio's colour wheel, locale, codeop and __future__.
from __future__ import annotations
import __future__
import codeop
import locale
import rainbowio

for n in (0, 85, 170, 42.5, 84.9, 127.5, 170.5, 254.9, 255.9, 256, -1, 255, 512 + 85, -171):
    print(n, "%06X" % rainbowio.colorwheel(n))
print(rainbowio.colorwheel(256) == rainbowio.colorwheel(0), rainbowio.colorwheel(-1) == rainbowio.colorwheel(255))
try:
    rainbowio.colorwheel("red")
except TypeError as e:
    print("TypeError:", e)

print(locale.getlocale())

for source in ("if x:", "x = (", "x = 1", "def f():\n  return 1\n", 's = """open', "a = b \\"):
    result = codeop.compile_command(source)
    print(repr(source), "->", "None" if result is None else type(result).__name__)
print(codeop.compile_command(source="y = 2", filename="f.py", symbol="exec") is not None)
ns = {}
exec(codeop.compile_command("z = 6 * 7", symbol="exec"), ns)
print(ns["z"])
for args in ((b"x",), ("x = 1 +",)):
    try:
        codeop.compile_command(*args)
    except Exception as e:
        print(type(e).__name__ + ":", e)

print(__future__.annotations, annotations)

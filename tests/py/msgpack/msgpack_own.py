# msgpack: byte-exact encodings, decoding of every code, ExtType, the
# callbacks and the stream errors.
import io
import msgpack
from collections import OrderedDict
from msgpack import ExtType


def attempt(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e.args)


def packed(obj, **kw):
    s = io.BytesIO()
    msgpack.pack(obj, s, **kw)
    return s.getvalue().hex()


def unpacked(hex_text, **kw):
    return msgpack.unpack(io.BytesIO(bytes.fromhex(hex_text)), **kw)


for v in [0, 1, 127, 128, 255, 256, 65535, 65536, 2 ** 32 - 1, 2 ** 32, 2 ** 64 - 1, -1, -32, -33, -128, -129,
          -32768, -32769, -2 ** 31, -2 ** 31 - 1, -2 ** 63, 1.5, -0.0, 0.1, None, False, True, "", "a" * 31,
          "a" * 32, "\xe9", b"", bytearray(300), (1, [2]), [], {}, {"a": [None]}, list(range(16)),
          ExtType(5, b"ab"), ExtType(5, b"abc"), ExtType(127, b"x" * 16), ExtType(0, b""), ExtType(1, bytearray(256)),
          memoryview(b"mv")]:
    text = packed(v)
    print(type(v).__name__, text if len(text) < 80 else text[:40] + "... %d" % (len(text) // 2))
attempt(lambda: packed("x" * 70000)[:10])
attempt(lambda: packed({i: i for i in range(20)})[:6])
attempt(lambda: packed(2 ** 64))
attempt(lambda: packed(-2 ** 63 - 1))
attempt(lambda: packed(2 ** 64, default=str))
attempt(lambda: packed(2 ** 64, default=lambda o: str(o)))
attempt(lambda: packed(object(), default=lambda o: [o]))
attempt(lambda: packed(OrderedDict([("a", 1)])))
attempt(lambda: packed(OrderedDict([("a", 1)]), default=lambda o: dict(o)))
attempt(lambda: packed({1, 2}))
attempt(lambda: packed(ExtType(1, 5)))


class Holder:
    def conv(self, o):
        return "held"


attempt(lambda: packed(1j, default=Holder().conv))
attempt(lambda: packed(1j, default=Holder))
attempt(lambda: packed(1j, default=print))

for hex_text in ["00", "7f", "e0", "ff", "cc80", "cdffff", "ceffffffff", "cf0000000100000000", "cfffffffffffffffff",
                 "d080", "d18000", "d280000000", "d38000000000000000", "ca3fc00000", "cb3fb999999999999a",
                 "cb7ff8000000000000", "c0", "c2", "c3", "a0", "a3616263", "d90161", "da000161", "db0000000161",
                 "c400", "c50001ff", "c600000001ff", "9201910 2".replace(" ", ""), "dc000101", "dd0000000101",
                 "82a16101a16202", "de0001a16101", "df00000001a16101", "d40561", "d5050102", "d6ff01020304",
                 "d7ff0000000000000000", "d8010000000000000000000000000000000000", "c70105aa", "c8000105aa",
                 "c900000001 05aa".replace(" ", ""), "c70005", "82a16101a16102"]:
    attempt(lambda: unpacked(hex_text))
e = unpacked("d7ff0000000000000000")
print(type(e).__name__, e.code, e.data)
attempt(lambda: unpacked("92019102", use_list=False))
attempt(lambda: unpacked("81910102"))
attempt(lambda: unpacked("81910102", use_list=False))
attempt(lambda: unpacked("d50501 02".replace(" ", ""), ext_hook=lambda code, data: (code, data)))
attempt(lambda: unpacked("c1"))
attempt(lambda: unpacked(""))
attempt(lambda: unpacked("d905616263"))
attempt(lambda: unpacked("a3ff"))
attempt(lambda: unpacked("a2ffff"))
attempt(lambda: unpacked("dd40000000"))
attempt(lambda: unpacked("df20000000"))
attempt(lambda: unpacked("9291"))
attempt(lambda: unpacked("00", ext_hook=ExtType))
attempt(lambda: unpacked("00", ext_hook=1))
# Nesting deeper than the stack (or the heap) allows raises.
loop = []
loop.append(loop)
attempt(lambda: packed(loop))
# The nesting grows in the last 192 KiB of the heap: the collection stress
# copy marks every list so far at each allocation, and nesting that fills
# the whole heap takes minutes.
import gc
nesting = bytes.fromhex("91" * 100000 + "c0")
gc.collect()
ballast = bytearray(max(0, gc.mem_free() - 192 * 1024))
try:
    msgpack.unpack(io.BytesIO(nesting))
except (RuntimeError, MemoryError):
    print("deep nesting refused")
del ballast, nesting
s = io.BytesIO(bytes.fromhex("0102ff"))
print(msgpack.unpack(s), msgpack.unpack(stream=s), msgpack.unpack(s))

attempt(lambda: ExtType(128, b""))
attempt(lambda: ExtType(-1, b""))
attempt(lambda: ExtType(code=3, data=1).data)
x = ExtType(1, b"a")
x.code = 127
x.data = "anything"
print(x.code, x.data, x == ExtType(127, "anything"), x == x, repr(x)[:8])
attempt(lambda: setattr(x, "code", -1))
attempt(lambda: setattr(x, "code", 128))
attempt(lambda: msgpack.pack(1, 2))
attempt(lambda: msgpack.unpack(1))
attempt(lambda: msgpack.pack(1))
s = io.BytesIO()
msgpack.pack(obj=[1], stream=s)
print(s.getvalue())
attempt(lambda: msgpack.pack([1], s, [2]))

# A hook that changes the container an encoder is writing: the encoder writes
# what it announced ahead of the items or raises RuntimeError, never a stream
# that decodes to other data or loses the item after the container.
import io
import json
import struct

import msgpack


class Odd:
    pass


def clear(d):
    d.clear()


def grow(d):
    for i in range(100):
        d["new%d" % i] = i


def shrink(d):
    d.popitem()


def keep(d):
    pass


for container in ("dict", "list"):
    for name, change in [("clear", clear), ("grow", grow), ("shrink", shrink), ("keep", keep)]:
        if container == "dict":
            data = {"a": 1, "b": Odd(), "c": 3, "d": 4}
            act = lambda: change(data)
        else:
            data = [1, Odd(), 3, 4]
            act = {"clear": data.clear, "grow": lambda: data.extend(range(100)),
                   "shrink": data.pop, "keep": lambda: None}[name]

        def default(obj):
            act()
            return "odd"

        stream = io.BytesIO()
        try:
            msgpack.pack([data, "after"], stream, default=default)
            stream.seek(0)
            print("msgpack", container, name, msgpack.unpack(stream))
        except RuntimeError as e:
            print("msgpack", container, name, "RuntimeError", e)

# json and struct announce no count ahead of program code: json calls none
# (it refuses what it cannot write itself), struct converts every value
# before it takes the buffer it writes into.
try:
    json.dumps({"a": 1, "b": Odd()})
except TypeError as e:
    print("json", "TypeError", e)


class Resizer:
    def __init__(self, buf):
        self.buf = buf

    def __int__(self):
        self.buf.extend(bytes(4096))
        return 7


buf = bytearray(8)
try:
    struct.pack_into("<II", buf, 0, Resizer(buf), 1)
    print("struct pack_into", bytes(buf[:8]), len(buf))
except RuntimeError as e:
    print("struct pack_into", "RuntimeError", e)
buf = bytearray(8)
print("struct pack", struct.pack("<II", Resizer(buf), 1), len(buf))

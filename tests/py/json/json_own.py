# json: the lenient reader, the writer's text for each type, the separators,
# and the errors, where this system differs from CPython.
import io
import json
from collections import OrderedDict


def attempt(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e.args)


# Writing.
print(json.dumps([1, "a", None, True, {"k": (2,)}]))
print(json.dumps([1, "a", None, True, {"k": (2,)}], separators=(",", ":")))
print(json.dumps({1: 2}), json.dumps({None: 1}), json.dumps({False: (1, "x")}), json.dumps({(1, "a"): 2}))
print(json.dumps('a"\\\n\r\t\x01\x1f\x7f/\xe9'), json.dumps(2 ** 80), json.dumps(-0), json.dumps(1.5))
print(json.dumps(OrderedDict([("b", 1), ("a", 2)])), json.dumps(()), json.dumps((1,)), json.dumps({}))
print(json.dumps(float("inf")), json.dumps(float("nan")))
print(json.dumps([1, 2], separators=[b";", b"="]), json.dumps({"a": 1}, separators=("", "")))
for bad in [b"x", {1, 2}, bytearray(1), [object()], {b"k": 1}]:
    attempt(lambda: json.dumps(bad))
attempt(lambda: json.dumps(1, separators=","))
attempt(lambda: json.dumps(1, separators=(",",)))
attempt(lambda: json.dumps(1, separators=(",", 1)))
attempt(lambda: json.dumps(1, 2))
attempt(lambda: json.dumps(1, indent=2))
s = io.StringIO()
json.dump({"a": [1, "b"]}, s, separators=(",", ":"))
print(s.getvalue())
attempt(lambda: json.dump(1, 2))
attempt(lambda: json.dump(1, io.StringIO(), 3))

# Reading: (text, value or error).
for text in ["[1 2 3]", "[1,,2,]", ",1", "[1, 2}", '{"a"}', '{"a" 1}', '{"a": [1, {"b": null}], "c": true}',
             "{[1]: 2}", "]", "", "[1", "nul", "1 2", "+1", "1 \x0b", "\x0b1", " \t\n\r1\n", "1e2", "-0", "01",
             "1-2", "-", "1.2.3", "1.5e-1", "12345678901234567890", "-12345678901234567890", '"\\u0041\\q"',
             '"\\u00e9\\ud83d\\ude00"', '"\\b\\f\\n\\r\\t\\/\\"\\\\"', '"\\uzzzz"', '"a\x01\tb"', '"abc', '"\\',
             "[[[[[]]]]]", '{"a": {"b": {}}}', '{"a": 1, "a": 2}', "tru", "truex", "falsey", "[true false null]",
             "1\x00garbage", "{}}", "[]]", ":[:1:]:", "[1]x", '{"a": [}'] + ["[" * 2000 + "]" * 2000]:
    attempt(lambda: json.loads(text) if len(text) < 100 else len(str(json.loads(text))))
attempt(lambda: json.loads(b'"\xff"'))
attempt(lambda: json.loads(b"[1, 2]"))
attempt(lambda: json.loads(bytearray(b"{}")))
attempt(lambda: json.loads(memoryview(b" 7 ")))
attempt(lambda: json.loads(1))
attempt(lambda: json.loads("1", 2))

# load reads one value from a stream, consuming one byte beyond it.
s = io.StringIO('{"a": 1} {"b": 2}[3]')
print(json.load(s), json.load(s), repr(s.read()))
s = io.BytesIO(b'{"a": 1}{"b": 2}')
print(json.load(s))
attempt(lambda: json.load(s))
attempt(lambda: json.load(io.StringIO("")))
attempt(lambda: json.load(1))

# load from an object with readinto: chunks of up to 64 bytes.  The chunk is
# an ordinary object that readinto may keep; a count it cannot hold is an
# error, None means the read would block.


class Reader:
    def __init__(self, data, step):
        self.data = data
        self.step = step
        self.chunks = []

    def readinto(self, buf):
        self.chunks.append(buf)
        n = min(self.step, len(self.data), len(buf))
        buf[:n] = self.data[:n]
        self.data = self.data[n:]
        return n


r = Reader(b'{"k": [' + b"1, " * 40 + b'2], "s": "' + b"x" * 70 + b'"}', 64)
v = json.load(r)
print(len(v["k"]), len(v["s"]), len(r.chunks), len(r.chunks[0]), type(r.chunks[0]).__name__)
print(json.load(Reader(b"[1, 2] tail", 1)))


class Counted:
    def __init__(self, counts):
        self.counts = counts

    def readinto(self, buf):
        buf[:2] = b"12"
        return self.counts.pop(0)


attempt(lambda: json.load(Counted([None])))
attempt(lambda: json.load(Counted([0])))
attempt(lambda: json.load(Counted([65])))
attempt(lambda: json.load(Counted([-1])))
attempt(lambda: json.load(Counted([2, 0])))
attempt(lambda: json.load(Counted(["2"])))

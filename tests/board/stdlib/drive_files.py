# msgpack and json written to drive files and read back at the next start,
# and a gzip member written to the drive and inflated from it.
# board: runs 2
import json
import msgpack
import zlib

try:
    with open("/state.mp", "rb") as f:
        state = msgpack.unpack(f)
    print("restored", state)
except OSError:
    state = {"runs": 0, "log": []}
    print("fresh")
state["runs"] += 1
state["log"].append(("run", state["runs"], b"\x00\xff"))
with open("/state.mp", "wb") as f:
    msgpack.pack(state, f)
with open("/state.json", "w") as f:
    json.dump({"runs": state["runs"]}, f)
with open("/state.json") as f:
    print(json.load(f))
if state["runs"] == 1:
    with open("/hello.gz", "wb") as f:
        f.write(b'\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\xccK\xcbI,IMQ\xc8\xcfS(\xc9HUH\xcaO,JQ\xc8$A\x14\x00\xf2\xff\x14\x04B\x00\x00\x00')
with open("/hello.gz", "rb") as f:
    print(zlib.decompress(f.read(), 31))

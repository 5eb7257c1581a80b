# Only "sha1" and "sha256" are hashlib algorithms; names must be str and
# data must be buffers.
import hashlib

for name in ("SHA256", "md5", "sha512", "sha-1", ""):
    try:
        hashlib.new(name)
    except ValueError as e:
        print(repr(name), "ValueError:", e)
for name in (b"sha1", None, 256):
    try:
        hashlib.new(name)
    except TypeError:
        print(repr(name), "TypeError")
h = hashlib.new("sha1")
for data in (5, None):
    try:
        h.update(data)
    except TypeError:
        print("update", repr(data), "TypeError")
try:
    hashlib.new("sha1", 5)
except TypeError:
    print("new with data 5: TypeError")
print(type(h).__name__, hasattr(hashlib, "Hash"))

# SHA-1 and SHA-256 of the FIPS 180 examples and a few more messages, whole
# and fed in pieces, from every kind of buffer.  The expected output is what
# the host's own hashlib prints for this very program.
import array
import hashlib

MESSAGES = [
    b"",
    b"abc",
    b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
    b"The quick brown fox jumps over the lazy dog",
    bytes(range(256)) * 3,
]

for name in ("sha1", "sha256"):
    for message in MESSAGES:
        whole = hashlib.new(name, message)
        pieces = hashlib.new(name)
        for i in range(0, len(message), 7):
            pieces.update(message[i:i + 7])
        assert pieces.digest() == whole.digest()
        print(name, whole.digest_size, len(message), whole.digest().hex())
    million = hashlib.new(name)
    chunk = b"a" * 1000
    for _ in range(1000):
        million.update(chunk)
    print(name, "a million a:", million.digest().hex())

h = hashlib.new("sha256", data=bytearray(b"ab"))
h.update(memoryview(b"xcx")[1:2])
print("bytearray and memoryview:", h.digest() == hashlib.new("sha256", b"abc").digest())
h = hashlib.new("sha1")
h.update(array.array("b", [97, 98, 99]))
print("array:", h.digest() == hashlib.new("sha1", b"abc").digest())

h = hashlib.new("sha1", b"ab")
first = h.digest()
print("digest twice:", first == h.digest())
h.update(b"c")
print("update after digest:", h.digest() == hashlib.new("sha1", b"abc").digest(), first != h.digest())

# A message of many pieces in one call.
for name in ("sha1", "sha256"):
    print(name, "long message:", hashlib.new(name, bytes(range(256)) * 300).digest().hex())

# IPv4 addresses from integers, dotted text and packed bytes: printing,
# packing, equality and hashing, and the errors of each form.
import ipaddress

a = ipaddress.ip_address("192.168.0.1")
print(a, repr(a), a.packed, type(a).__name__)
b = ipaddress.ip_address(16820416)
print("from an int:", b, a == b, a != b, hash(a) == hash(b), hash(a) == hash(b"\xc0\xa8\x00\x01"))
c = ipaddress.IPv4Address(b"\x7f\x00\x00\x01")
print("from bytes:", c, ipaddress.IPv4Address(address=bytearray(b"\x01\x02\x03\x04")))
print("keyword int:", ipaddress.IPv4Address(address=67305985), ipaddress.ip_address(-1), ipaddress.ip_address(True))
print("one key:", len({a, b, ipaddress.IPv4Address(a.packed)}))
print("never equal to its parts:", a == a.packed, b == 16820416, a == "192.168.0.1")

for text in ("1.2.3", "1.2.3.4.5", "1..2.3", "256.0.0.1", "1.2.3.x", "", "1.2.3.-1", "1.2.3.99999999999999"):
    try:
        ipaddress.ip_address(text)
        print(repr(text), "accepted")
    except ValueError as e:
        print(repr(text), "ValueError:", e)
for text in (" 1.2.3.4", "1. 2.3.4 ", "1_0.0.0.1", "010.0.0.1", "+1.-0.0.1"):
    print(repr(text), "->", ipaddress.ip_address(text))

for value in (b"\x01\x02\x03\x04", 1.5, None, [1, 2, 3, 4]):
    try:
        ipaddress.ip_address(value)
    except ValueError as e:
        print("ip_address", type(value).__name__, "ValueError:", e)
for value in (b"\x01\x02\x03", b"\x01\x02\x03\x04\x05", 1.5, None):
    try:
        ipaddress.IPv4Address(value)
    except ValueError as e:
        print("IPv4Address", repr(value), "ValueError:", e)
try:
    ipaddress.ip_address(1 << 40)
except OverflowError:
    print("an int beyond the machine word: OverflowError")
try:
    a < b
except TypeError:
    print("no ordering")

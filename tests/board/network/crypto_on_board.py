# The hashing, AES and address modules on the board.
import aesio
import hashlib
import ipaddress

print(hashlib.new("sha1", b"abc").digest().hex())
out = bytearray(16)
aesio.AES(bytes(range(16))).encrypt_into(bytes.fromhex("00112233445566778899aabbccddeeff"), out)
print(out.hex())
print(ipaddress.ip_address("10.0.0.1"), ipaddress.IPv4Address(b"\x7f\x00\x00\x01").packed)

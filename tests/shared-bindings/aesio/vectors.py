# AES against the FIPS-197 (appendix C) and NIST SP 800-38A (F.1, F.2, F.5)
# vectors in the three modes and the three key sizes, whole and in pieces.
import aesio

PLAIN = bytes.fromhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
KEYS = {
    16: bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c"),
    24: bytes.fromhex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b"),
    32: bytes.fromhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
}
CBC_IV = bytes(range(16))
CTR_IV = bytes.fromhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
EXPECTED = {
    ("ECB", 16): "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                 "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
    ("ECB", 24): "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
                 "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e",
    ("ECB", 32): "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
                 "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7",
    ("CBC", 16): "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                 "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
    ("CBC", 24): "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
                 "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd",
    ("CBC", 32): "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                 "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b",
    ("CTR", 16): "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                 "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee",
    ("CTR", 24): "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
                 "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050",
    ("CTR", 32): "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                 "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6",
}
MODES = {"ECB": aesio.MODE_ECB, "CBC": aesio.MODE_CBC, "CTR": aesio.MODE_CTR}


def cipher(mode, size):
    iv = {"ECB": None, "CBC": CBC_IV, "CTR": CTR_IV}[mode]
    return aesio.AES(KEYS[size], MODES[mode], iv)


for (mode, size), expected in sorted(EXPECTED.items()):
    out = bytearray(64)
    enc = cipher(mode, size)
    if mode == "ECB":
        for i in range(0, 64, 16):
            enc.encrypt_into(PLAIN[i:i + 16], memoryview(out)[i:i + 16])
    else:
        # The chain and the counter carry over from one call to the next.
        enc.encrypt_into(PLAIN[:32], memoryview(out)[:32])
        enc.encrypt_into(PLAIN[32:], memoryview(out)[32:])
    back = bytearray(64)
    dec = cipher(mode, size)
    if mode == "ECB":
        for i in range(0, 64, 16):
            dec.decrypt_into(out[i:i + 16], memoryview(back)[i:i + 16])
    else:
        dec.decrypt_into(out, back)
    print(mode, size * 8, out.hex() == expected, back == PLAIN)

# FIPS-197 appendix C: one block under keys 00 01 02 ... of each length.
for size, expected in ((16, "69c4e0d86a7b0430d8cdb78070b4c55a"), (24, "dda97ca4864cdfe06eaf70a0ec0d7191"),
                       (32, "8ea2b7ca516745bfeafc49904b496089")):
    out = bytearray(16)
    aesio.AES(bytes(range(size))).encrypt_into(bytes.fromhex("00112233445566778899aabbccddeeff"), out)
    print("FIPS-197", size * 8, out.hex() == expected)

# CTR: every call starts a fresh keystream block, dropping the rest of one.
whole = bytearray(20)
cipher("CTR", 16).encrypt_into(PLAIN[:20], whole)
halves = bytearray(20)
ctr = cipher("CTR", 16)
ctr.encrypt_into(PLAIN[:10], memoryview(halves)[:10])
ctr.encrypt_into(PLAIN[10:20], memoryview(halves)[10:])
print("CTR in halves: first equal", halves[:10] == whole[:10], "second differs", halves[10:] != whole[10:])
ctr_vector = bytes.fromhex(EXPECTED[("CTR", 16)])
second_block_stream = bytes(c ^ p for c, p in zip(ctr_vector[16:32], PLAIN[16:32]))
print("the second call uses the next counter block:",
      bytes(halves[10:]) == bytes(p ^ k for p, k in zip(PLAIN[10:20], second_block_stream)))

# The same buffer may be source and destination; CBC of nothing does nothing.
buf = bytearray(PLAIN[:16])
cipher("ECB", 16).encrypt_into(buf, buf)
print("in place:", buf.hex() == EXPECTED[("ECB", 16)][:32])
empty = bytearray()
cipher("CBC", 16).encrypt_into(b"", empty)
print("CBC of 0 bytes:", empty)

# rekey starts the chain again, from a zero IV when none is given.
cbc = cipher("CBC", 16)
first = bytearray(16)
cbc.encrypt_into(PLAIN[:16], first)
cbc.rekey(KEYS[16], CBC_IV)
again = bytearray(16)
cbc.encrypt_into(PLAIN[:16], again)
print("rekey with the IV restarts:", again == first)
cbc.rekey(KEYS[16])
zero_iv = bytearray(16)
cbc.encrypt_into(PLAIN[:16], zero_iv)
print("rekey without IV uses zeros:", zero_iv.hex() == EXPECTED[("ECB", 16)][:32])
cbc.mode = aesio.MODE_ECB
print("mode", cbc.mode, aesio.AES(KEYS[16], IV=None).mode, aesio.block_size, aesio.key_size, aesio.AES.__name__)

# A buffer of many pieces in one call is what 16-byte calls make: the chain
# and the counter carry across the pieces of a long call too.
long_plain = bytes(range(256)) * 200
for mode in ("CBC", "CTR"):
    whole = bytearray(len(long_plain))
    cipher(mode, 16).encrypt_into(long_plain, whole)
    blocks = bytearray(len(long_plain))
    enc = cipher(mode, 16)
    for i in range(0, len(long_plain), 16):
        enc.encrypt_into(long_plain[i:i + 16], memoryview(blocks)[i:i + 16])
    back = bytearray(len(long_plain))
    cipher(mode, 16).decrypt_into(whole, back)
    print(mode, "long buffer:", whole == blocks, back == long_plain)

# binascii on the generated table of data (_gen_tables.py): hex and Base64
# both ways and CRC-32 from a given start.
import binascii

from _binascii_table import ROWS

for data, crc, b64 in ROWS:
    h = binascii.hexlify(data)
    print(h, binascii.hexlify(data, "-"), binascii.unhexlify(h) == data, binascii.unhexlify(h.upper()) == data)
    print(binascii.b2a_base64(data), binascii.b2a_base64(data, newline=False) == b64,
          binascii.a2b_base64(b64) == data, binascii.a2b_base64(b64.decode()) == data)
    print(binascii.crc32(data), binascii.crc32(data, crc), binascii.crc32(data[3:], binascii.crc32(data[:3])))

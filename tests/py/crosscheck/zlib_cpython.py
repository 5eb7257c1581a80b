# zlib.decompress of raw, zlib and gzip streams made by the host's zlib and
# gzip (the table from _gen_tables.py): the length and CRC-32 of each output.
import binascii
import zlib

from _zlib_table import ROWS

for stream, wbits in ROWS:
    out = zlib.decompress(stream, wbits)
    print(len(stream), wbits, len(out), binascii.crc32(out))

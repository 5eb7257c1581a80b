# struct on the generated table of formats and values (_gen_tables.py):
# sizes, packed bytes, unpacking, and packing into a buffer at offsets.
import struct

from _struct_table import ROWS

for fmt, values in ROWS:
    size = struct.calcsize(fmt)
    packed = struct.pack(fmt, *values)
    print(repr(fmt), size, packed.hex(), struct.unpack(fmt, packed))
    # Alignment gaps keep the buffer's bytes here; CPython zeroes them.
    buf = bytearray((b"\xaa" if fmt[0] in "<>!=" else b"\x00") * (size + 3))
    struct.pack_into(fmt, buf, 3, *values)
    print(" ", buf.hex(), struct.unpack_from(fmt, buf, 3) == struct.unpack(fmt, packed),
          struct.unpack_from(fmt, buf, -size) == struct.unpack_from(fmt, buf, offset=3))

// Inflation of raw, zlib and gzip data for the zlib module.
#pragma once
#include "py/obj.h"

// The data's readable buffer inflated as a bytearray: wbits below 0 raw
// DEFLATE, 0 to 15 a zlib stream, 16 and above a gzip member.  ValueError
// whose argument is the decompressor's negative result code on failure.
ql_obj_t common_hal_zlib_decompress(ql_obj_t data, ql_int_t wbits);

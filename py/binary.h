// The binary value codec: one-letter type codes with their sizes and
// alignments, and the conversion between objects and raw values, for array
// items in the machine's own layout and for packed structures in a chosen
// byte order.
//
// Structure callers pass a byte-order prefix: '@' native sizes and
// alignment (little-endian), '<' little-endian and '>' big-endian with
// standard sizes and no alignment.
#pragma once
#include "py/obj.h"

// The item code of bytearray: unsigned bytes, known only in native mode.
#define BYTEARRAY_TYPECODE (1)

// Size in bytes of one value of the code, and its alignment when palign is
// not null (1 for the standard prefixes).  ValueError for a prefix other
// than '@', '<', '>' and for a code the table does not list for the prefix.
size_t ql_binary_get_size(char struct_type, char val_type, size_t *palign);

// Item `index` of an array of the code in native layout, as an object.
ql_obj_t ql_binary_get_val_array(char typecode, void *p, size_t index);
// Stores the value as item `index`.  TypeError for a value of the wrong
// kind, OverflowError (nothing written) for an integer the item cannot hold.
void ql_binary_set_val_array(char typecode, void *p, size_t index, ql_obj_t val_in);
// The value as ql_binary_set_val_array stores it without running Python
// code: an int, bool or float as given, any other object converted now.  Its
// __int__ or __float__ may change any object, the destination included, so a
// caller converts before it takes the destination's storage and length.
ql_obj_t ql_binary_plain_val(char typecode, ql_obj_t val_in);

// Reads one value at *ptr (first aligned from p_base in native mode) and
// advances *ptr past it.
ql_obj_t ql_binary_get_val(char struct_type, char val_type, uint8_t *p_base, uint8_t **ptr);
// Writes one value at *ptr likewise.
void ql_binary_set_val(char struct_type, char val_type, ql_obj_t val_in, uint8_t *p_base, uint8_t **ptr);
// The same for a field already placed: `size` bytes at p, the size
// ql_binary_get_size gives for the code.
ql_obj_t ql_binary_get_field(char struct_type, char val_type, size_t size, const uint8_t *p);
void ql_binary_set_field(char struct_type, char val_type, size_t size, ql_obj_t val_in, uint8_t *p);

// An integer of 1 to 8 bytes in the given byte order, sign-extended when
// is_signed and the most significant byte has its top bit set.
long long ql_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src);
// Writes the low val_sz bytes of a machine word into a field of dest_sz
// bytes.  A field wider than the value is first filled with the value's sign
// byte; the value bytes go at its start (little-endian) or end (big-endian).
void ql_binary_set_int(size_t dest_sz, uint8_t *dest, size_t val_sz, ql_uint_t val, bool big_endian);

// Half precision: the single-precision value of a 16-bit half, and the half
// nearest a single-precision value (ties away from zero; too large values
// become infinity, too small ones signed zero).
ql_float_t ql_binary_half_to_float(uint16_t half);
uint16_t ql_binary_float_to_half(ql_float_t value);

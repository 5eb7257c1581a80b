// array, bytearray and memoryview: raw binary data in one four-word layout.
//
// An array or bytearray owns one pointer-free heap block of len + free
// items.  A memoryview owns nothing: items is the storage of the object it
// views (for a view of a view, the innermost storage) and free is the offset
// of its first item, in items.
#pragma once
#include "py/binary.h"
#include "py/obj.h"
#include "py/objfun.h"

struct ql_obj_array_t {
    ql_obj_base_t base;
    ql_uint_t typecode : 8;
    ql_uint_t free : 24;
    ql_uint_t len;
    ql_ptr<void> items;
};
static_assert(sizeof(ql_obj_array_t) == 16, "array objects are four words");

// The low seven bits of typecode are the item code.  Bit 0x80 marks a
// writable memoryview; on an array or bytearray it marks storage the heap
// does not own (made by ql_obj_new_bytearray_by_ref), which is never
// reallocated, so such an object cannot grow.
#define QL_OBJ_ARRAY_TYPECODE_FLAG_RW (0x80)
#define QL_OBJ_ARRAY_TYPECODE_FLAG_FIXED (0x80)
#define QL_OBJ_ARRAY_TYPECODE_MASK (0x7f)
// The code of a released memoryview, which no array carries: every use of
// it raises ValueError.
#define QL_OBJ_MEMORYVIEW_RELEASED (0)
// The largest memoryview offset the 24-bit field holds.
#define QL_OBJ_MEMORYVIEW_OFFSET_MAX (0xffffff)

extern const ql_obj_type_t ql_type_array;
extern const ql_obj_type_t ql_type_bytearray;
extern const ql_obj_type_t ql_type_memoryview;
extern const ql_obj_type_t ql_type_array_it;

// The method tables: windows on the one table shared with str and bytes
// (append and extend for array; those and the byte-string methods for
// bytearray).
extern const ql_obj_dict_t ql_obj_array_locals_dict;
extern const ql_obj_dict_t ql_obj_bytearray_locals_dict;
// The append and extend methods of array and bytearray.
QL_DECLARE_CONST_FUN_OBJ_2(ql_array_append_obj);
QL_DECLARE_CONST_FUN_OBJ_2(ql_array_extend_obj);

// --- construction --------------------------------------------------------------------

// A bytearray holding a copy of n bytes.
ql_obj_t ql_obj_new_bytearray(size_t n, const void *items);
ql_obj_t ql_obj_new_bytearray_of_zeros(size_t n);
// A bytearray over caller-owned memory, which the caller keeps alive and
// valid for the object's life; the object never grows.
ql_obj_t ql_obj_new_bytearray_by_ref(size_t n, void *items);
// A memoryview of n items over the pointer; typecode may carry
// QL_OBJ_ARRAY_TYPECODE_FLAG_RW.
ql_obj_t ql_obj_new_memoryview(uint8_t typecode, size_t n, void *items);
// Releases a memoryview: it forgets its storage, and every later use raises
// ValueError (py/lentview.h lends views that end so).
void ql_memoryview_release(ql_obj_t view);

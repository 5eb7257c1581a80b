// array, bytearray and memoryview: raw binary data in one four-word layout.
//
// An array or bytearray owns one pointer-free heap block of len + free
// items.  A memoryview owns nothing: items is the storage of the object it
// views (for a view of a view, the innermost storage) and free is the offset
// of its first item, in items.
#pragma once
#include "py/binary.h"
#include "py/obj.h"
#include "py/nlr.h"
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

// --- views for one call -------------------------------------------------------------

// Native memory handed to Python code for one call only (a block device's
// buffer): every memoryview made over it while the window is open (the one
// handed out, and slices, casts and views of it) is released when the window
// closes, so that a view the code kept raises ValueError on use instead of
// reading memory that is gone.  The record lives in the caller's frame;
// windows close in the reverse order of opening, and a jump that passes one
// closes it.
struct ql_call_window_t {
    nlr_jump_callback_node_t callback;
    ql_call_window_t *prev;
    const uint8_t *start;
    size_t len;
    ql_obj_t first;  // the view handed out
    ql_obj_t more;   // a list of the views made from it, or null
};
// Opens the window over n items of `typecode` at `items` and answers its view.
ql_obj_t ql_call_window_open(ql_call_window_t *window, uint8_t typecode, size_t n, void *items);
void ql_call_window_close(ql_call_window_t *window);


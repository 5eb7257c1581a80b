// The n-dimensional array of the array modules: a typed, strided view on a
// block of items, with its dtypes, element access and walks.
//
// An array owns nothing of its own but its record: its items live in a
// block that `origin` points at (the start of a heap block, or the storage
// of the buffer object `source` keeps alive), and the first item is at
// `offset` bytes from it.  Slices and transposes are views on the same
// block, as in NumPy.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/loopcheck.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/ptr.h"

#define ULAB_MAX_DIMS (4)

// The item types; the code is the buffer protocol's typecode, with '?' for
// the bool results of comparisons.
constexpr uint8_t ULAB_BOOL = '?';
constexpr uint8_t ULAB_UINT8 = 'B';
constexpr uint8_t ULAB_INT8 = 'b';
constexpr uint8_t ULAB_UINT16 = 'H';
constexpr uint8_t ULAB_INT16 = 'h';
constexpr uint8_t ULAB_FLOAT = 'f';

struct ulab_dtype_obj_t {
    ql_obj_base_t base;
    uint8_t code;
    uint8_t itemsize;
    uint16_t name;
};
extern const ql_obj_type_t ulab_type_dtype;
extern const ulab_dtype_obj_t ulab_dtype_bool_obj, ulab_dtype_uint8_obj, ulab_dtype_int8_obj, ulab_dtype_uint16_obj,
    ulab_dtype_int16_obj, ulab_dtype_float_obj;

struct ulab_ndarray_t {
    ql_obj_base_t base;
    uint8_t dtype;
    uint8_t ndim;
    uint8_t itemsize;
    uint8_t flags;
    ql_uint_t len;
    ql_int_t shape[ULAB_MAX_DIMS];
    ql_int_t strides[ULAB_MAX_DIMS]; // in bytes
    ql_ptr<uint8_t> origin;
    ql_uint_t offset;
    ql_obj_t source;
};
extern const ql_obj_type_t ulab_type_ndarray;
// A view on a buffer that must not be written (bytes): assignments raise.
#define ULAB_FLAG_READONLY (1)
// A 0-d float operand made from a Python integer wider than our integer
// types: operators treat it as an integer.
#define ULAB_FLAG_INTEGRAL (2)
// Raises ValueError when a's items must not be written.
void ulab_check_writable(const ulab_ndarray_t *a);

// A strided view padded to four dimensions (leading axes of length 1), the
// form every element walk takes.
struct ulab_view_t {
    ql_int_t shape[ULAB_MAX_DIMS];
    ql_int_t strides[ULAB_MAX_DIMS];
    uint8_t *data;
};

// --- dtypes ------------------------------------------------------------------------

size_t ulab_itemsize(uint8_t dtype);
bool ulab_is_int(uint8_t dtype);
const ulab_dtype_obj_t *ulab_dtype_obj(uint8_t dtype);
// The dtype an argument names (a dtype object), or dflt for None.
uint8_t ulab_dtype_arg(ql_obj_t arg, uint8_t dflt);
// NumPy's promotion of two item types among ours (int32 results become float).
uint8_t ulab_promote(uint8_t a, uint8_t b);
// The smallest of our dtypes that holds an integer value (float beyond int16).
uint8_t ulab_min_int_dtype(int64_t value);

// --- element access ----------------------------------------------------------------

double ulab_load(uint8_t dtype, const uint8_t *p);
// Integer items wrap as NumPy's casts do; floats are truncated toward zero
// first (NaN and infinities become 0).
void ulab_store(uint8_t dtype, uint8_t *p, double value);
void ulab_store_int(uint8_t dtype, uint8_t *p, int64_t value);
// The Python object for an item: int, float or bool.
ql_obj_t ulab_item_obj(uint8_t dtype, const uint8_t *p);

// --- arrays ------------------------------------------------------------------------

bool ulab_is_ndarray(ql_obj_t obj);
ulab_ndarray_t *ulab_ndarray_of(ql_obj_t obj);
// The most items an array holds: its length, shape and strides are 32-bit.
constexpr double ULAB_MAX_ITEMS = 0x7fffffff;
// Refuses a count of items beyond ULAB_MAX_ITEMS: MemoryError naming the
// bytes they would take, or ValueError when that is past any size.
void ulab_check_item_count(double items, uint8_t dtype);
// A new contiguous array of zeros.
ulab_ndarray_t *ulab_ndarray_new(uint8_t dtype, size_t ndim, const ql_int_t *shape);
ulab_ndarray_t *ulab_ndarray_new_1d(uint8_t dtype, size_t len);
// A view record on the same items as base (shape and strides to be set).
ulab_ndarray_t *ulab_ndarray_new_view(const ulab_ndarray_t *base);
// The array an argument stands for: an ndarray itself, else a new float
// array from a number, a nested list or tuple, or an iterable.
ulab_ndarray_t *ulab_ndarray_from_obj(ql_obj_t obj, uint8_t dtype_or_zero);
ulab_ndarray_t *ulab_ndarray_copy(const ulab_ndarray_t *a, uint8_t dtype);
bool ulab_ndarray_is_contiguous(const ulab_ndarray_t *a);
void ulab_ndarray_set_contiguous_strides(ulab_ndarray_t *a);
// The block the items lie in.  An array over another object's buffer
// (`source` not None) asks that object again each time: the program may
// have resized the buffer, or deinitialised its owner, since the array was
// made.  ValueError when the buffer no longer holds every item.
uint8_t *ulab_ndarray_source_origin(const ulab_ndarray_t *a);
inline uint8_t *ulab_ndarray_origin(const ulab_ndarray_t *a) {
    return a->source == ql_const_none ? a->origin.get() : ulab_ndarray_source_origin(a);
}
inline uint8_t *ulab_ndarray_data(const ulab_ndarray_t *a) { return ulab_ndarray_origin(a) + a->offset; }
// The items of a contiguous, aligned float array as floats, else null: the
// form the element loops read directly.
const float *ulab_contiguous_floats(const ulab_ndarray_t *a);
void ulab_ndarray_view(const ulab_ndarray_t *a, ulab_view_t *view);
// Views of a and b against the broadcast shape of both; TypeError-free,
// ValueError when the shapes do not broadcast.  ndim is the result's.
size_t ulab_broadcast(const ulab_ndarray_t *a, const ulab_ndarray_t *b, ql_int_t *shape, ulab_view_t *va,
                      ulab_view_t *vb);
// Copies src into dst with src broadcast to dst's shape and cast to its dtype.
void ulab_assign(ulab_ndarray_t *dst, const ulab_ndarray_t *src);
// A new block of n doubles, zeroed, that the collector does not scan (it
// holds no references); the _maybe form answers null without memory.
double *ulab_new_doubles(size_t n);
double *ulab_new_doubles_maybe(size_t n);
// The array's items as doubles in row-major order, in a new heap block.
double *ulab_ndarray_to_doubles(const ulab_ndarray_t *a);
ql_obj_t ulab_shape_tuple(size_t ndim, const ql_int_t *shape);
// An axis argument resolved against ndim (negative counts from the end).
size_t ulab_axis_arg(ql_obj_t axis, size_t ndim);
// An int of any size (a small one or a long one): a size, as a tuple of one
// item would give it.
bool ulab_is_int(ql_obj_t obj);
// A shape argument (an int or a tuple of ints) into shape; answers ndim.
size_t ulab_shape_arg(ql_obj_t arg, ql_int_t *shape);
// The result of an operation: an array, or the Python scalar of a 0-d one.
ql_obj_t ulab_result(ulab_ndarray_t *a);

// Whether the view has no items.  A walk over it ends at once: its rows
// would be empty, each a turn that counts nothing, and an empty array's
// other axes may be as long as a shape allows, so a walk through them
// would never reach a check.
inline bool ulab_view_empty(const ulab_view_t &v) {
    return v.shape[0] == 0 || v.shape[1] == 0 || v.shape[2] == 0 || v.shape[3] == 0;
}

// Visits every item of the view in row-major order.  Each row of the last
// axis is a turn of its length: a walk's items may each cost a function of
// the C library, so Ctrl-C must reach a walk over millions of them (the
// result being made is not the program's yet; an in-place operation leaves
// the items it reached changed).
template <class F>
void ulab_walk(const ulab_view_t &v, F fn) {
    if (ulab_view_empty(v)) {
        return;
    }
    for (ql_int_t i0 = 0; i0 < v.shape[0]; i0++) {
        uint8_t *p0 = v.data + i0 * v.strides[0];
        for (ql_int_t i1 = 0; i1 < v.shape[1]; i1++) {
            uint8_t *p1 = p0 + i1 * v.strides[1];
            for (ql_int_t i2 = 0; i2 < v.shape[2]; i2++) {
                ql_loop_turn((size_t)v.shape[3]);
                uint8_t *p2 = p1 + i2 * v.strides[2];
                for (ql_int_t i3 = 0; i3 < v.shape[3]; i3++) {
                    fn(p2 + i3 * v.strides[3]);
                }
            }
        }
    }
}

// Visits the items of two views of one shape in step, a turn a row as
// ulab_walk.
template <class F>
void ulab_walk2(const ulab_view_t &a, const ulab_view_t &b, F fn) {
    if (ulab_view_empty(a)) {
        return;
    }
    for (ql_int_t i0 = 0; i0 < a.shape[0]; i0++) {
        for (ql_int_t i1 = 0; i1 < a.shape[1]; i1++) {
            for (ql_int_t i2 = 0; i2 < a.shape[2]; i2++) {
                ql_loop_turn((size_t)a.shape[3]);
                uint8_t *pa = a.data + i0 * a.strides[0] + i1 * a.strides[1] + i2 * a.strides[2];
                uint8_t *pb = b.data + i0 * b.strides[0] + i1 * b.strides[1] + i2 * b.strides[2];
                for (ql_int_t i3 = 0; i3 < a.shape[3]; i3++) {
                    fn(pa + i3 * a.strides[3], pb + i3 * b.strides[3]);
                }
            }
        }
    }
}

// The operand a Python object stands for in an operation (null when it is
// none): numbers become 0-d arrays of the smallest type that holds them.
ulab_ndarray_t *ulab_operand(ql_obj_t obj);
// scalar (made from obj) in other's integer type when obj is a Python
// integer that type holds, as NumPy promotes.
ulab_ndarray_t *ulab_weak_scalar(ql_obj_t obj, ulab_ndarray_t *scalar, ulab_ndarray_t *other);

// --- the type's slots, each in the file of its mechanism -----------------------------

ql_obj_t ulab_ndarray_unary_op(ql_unary_op_t op, ql_obj_t self_in);     // ops.cpp
ql_obj_t ulab_ndarray_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs); // ops.cpp
ql_obj_t ulab_ndarray_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value);  // index.cpp
void ulab_ndarray_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind); // print.cpp

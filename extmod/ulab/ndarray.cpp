// The ndarray type: making arrays and views, their shape, strides and
// broadcasting, copies and conversions, and the attributes and methods of
// the type.
#include <cmath>
#include <cstring>

#include "extmod/ulab/ndarray.h"
#include "extmod/ulab/ulab.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"

// Builds, copies, converts and reshapes strided arrays of numbers and gives them to Python as a
// type. ulab_ndarray_new allocates a block and lays out row-major strides; a view starts as a copy
// of another array's record and then gets its own shape and strides, so a write through one shows
// in the other. Elements are reached through views padded to four axes, which ulab_assign uses to
// copy, cast and broadcast. Nested Python data is measured by nested_shape, then stored by
// fill_nested, which refuses items that depart from that shape. Addresses come from
// ulab_ndarray_data at the time of use, since a foreign buffer may move.
bool ulab_is_ndarray(ql_obj_t obj) {
    return ql_obj_is_type(obj, &ulab_type_ndarray);
}

ulab_ndarray_t *ulab_ndarray_of(ql_obj_t obj) {
    if (!ulab_is_ndarray(obj)) {
        ql_raise_TypeError(QL_MSG(ulab_input_must_be_ndarray));
    }
    return ql_obj_to_ptr<ulab_ndarray_t>(obj);
}

// Works from the last axis back, so ndim, shape and itemsize must be set first. With shape (2, 3)
// and 4-byte items, strides[1] is 4 and strides[0] is 4 * 3 = 12.
void ulab_ndarray_set_contiguous_strides(ulab_ndarray_t *a) {
    // Unsigned: an empty array may have other axes whose product no stride
    // holds; its strides address nothing.
    uint64_t stride = a->itemsize;
    for (int d = a->ndim - 1; d >= 0; d--) {
        a->strides[d] = (ql_int_t)stride;
        stride *= (uint64_t)a->shape[d];
    }
}

void ulab_check_item_count(double items, uint8_t dtype) {
    if (items <= ULAB_MAX_ITEMS) {
        return;
    }
    // A double: the count of a range or of a shape's product may fit no
    // integer type, and the message must not show a wrapped one.
    double bytes = items * (double)ulab_itemsize(dtype);
    // 2^31 float items come to 2^33 bytes, which still fits the size given to the memory error; a
    // byte count of 2^64 or more cannot be converted to size_t and takes the ValueError below.
    if (bytes < 0x1p64) {
        m_malloc_fail((size_t)bytes);
    }
    ql_raise_ValueError(QL_MSG(ulab_maximum_size_exceeded));
}

ulab_ndarray_t *ulab_ndarray_new(uint8_t dtype, size_t ndim, const ql_int_t *shape) {
    if (ndim > ULAB_MAX_DIMS) {
        ql_raise_ValueError(QL_MSG(ulab_too_many_dimensions));
    }
    // The product is taken as a double because an integer product could wrap to a small,
    // acceptable count. For a count within the limit the result is exact, and a zero axis makes it
    // 0 however long the others are.
    double items = 1;
    for (size_t d = 0; d < ndim; d++) {
        if (shape[d] < 0) {
            ql_raise_ValueError(QL_MSG(ulab_negative_dimensions));
        }
        items *= (double)shape[d];
    }
    // Must precede the conversions below: only a count that passed this check is known to fit len.
    ulab_check_item_count(items, dtype);
    size_t len = (size_t)items;
    ulab_ndarray_t *a = ql_obj_malloc<ulab_ndarray_t>(&ulab_type_ndarray);
    a->dtype = dtype;
    a->ndim = (uint8_t)ndim;
    a->itemsize = (uint8_t)ulab_itemsize(dtype);
    a->len = (ql_uint_t)len;
    // One item at least, so that every array points at a block of its own.
    // Allocated first: strides are worked out only for items that exist.
    // The items are numbers, never references: the collector need not scan
    // them (a heap of large arrays would otherwise be read word by word at
    // every collection).
    a->origin = static_cast<uint8_t *>(m_malloc_without_collect(m_checked_size(len ? len : 1, a->itemsize)));
    for (size_t d = 0; d < ndim; d++) {
        a->shape[d] = shape[d];
    }
    ulab_ndarray_set_contiguous_strides(a);
    a->offset = 0;
    // None marks the block as the array's own, so ulab_ndarray_origin uses the stored pointer and
    // asks no other object.
    a->source = ql_const_none;
    return a;
}

ulab_ndarray_t *ulab_ndarray_new_1d(uint8_t dtype, size_t len) {
    // Checked before the narrowing below; a huge len could otherwise turn negative and be reported
    // as a negative dimension.
    ulab_check_item_count((double)len, dtype);
    ql_int_t shape = (ql_int_t)len;
    return ulab_ndarray_new(dtype, 1, &shape);
}

// Copies the whole record, flags and source included: a view of a read-only array stays read-only,
// and one over a foreign buffer keeps asking the same owner. Callers then change the shape and
// strides of the new record only.
ulab_ndarray_t *ulab_ndarray_new_view(const ulab_ndarray_t *base) {
    ulab_ndarray_t *v = ql_obj_malloc<ulab_ndarray_t>(&ulab_type_ndarray);
    *v = *base;
    return v;
}

// The bytes from the block's start through the array's last item (0 for an
// array without items).  Negative strides step down from the offset, which
// the buffer's length never moves.
static size_t extent(const ulab_ndarray_t *a) {
    // Starts with the end of the first item; each axis with a positive stride then adds the
    // distance to its last index. Three 4-byte items at offset 4 with stride 4 give 8 + 2 * 4 =
    // 16. Reversed, with offset 8 and stride -4, the first item is the highest and the result is
    // 12.
    size_t end = (size_t)a->offset + a->itemsize;
    for (size_t d = 0; d < a->ndim; d++) {
        if (a->shape[d] == 0) {
            return 0;
        }
        if (a->strides[d] > 0) {
            end += (size_t)(a->shape[d] - 1) * (size_t)a->strides[d];
        }
    }
    return end;
}

uint8_t *ulab_ndarray_source_origin(const ulab_ndarray_t *a) {
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(a->source, &bufinfo, QL_BUFFER_READ);
    // The owner may have shrunk its buffer since the array was made, so the length is compared
    // anew before a pointer is handed out. An array without items has extent 0 and passes with a
    // buffer of any length.
    if (bufinfo.len < extent(a)) {
        ql_raise_ValueError(QL_MSG(ulab_buffer_smaller_than_requested));
    }
    // The record keeps the block it last read alive, as it kept the first.
    const_cast<ulab_ndarray_t *>(a)->origin = static_cast<uint8_t *>(bufinfo.buf);
    return static_cast<uint8_t *>(bufinfo.buf);
}

void ulab_check_writable(const ulab_ndarray_t *a) {
    if (a->flags & ULAB_FLAG_READONLY) {
        ql_raise_ValueError(QL_MSG(ulab_assignment_destination_read_only));
    }
}

// Tells whether the items lie in row-major order without gaps, from the offset on. The offset
// itself plays no part, so a[2:] of a contiguous 1-d array is contiguous too.
bool ulab_ndarray_is_contiguous(const ulab_ndarray_t *a) {
    ql_int_t stride = a->itemsize;
    for (int d = a->ndim - 1; d >= 0; d--) {
        // The stride of an axis of length 1 is never stepped along, so its value does not matter:
        // shape (3, 1) with 4-byte items needs only strides[0] == 4.
        if (a->shape[d] != 1 && a->strides[d] != stride) {
            return false;
        }
        stride *= a->shape[d];
    }
    return true;
}

const float *ulab_contiguous_floats(const ulab_ndarray_t *a) {
    const uint8_t *data = ulab_ndarray_data(a);
    // Alignment is tested apart from the strides because an array over another object's buffer can
    // start at a byte where a float must not be read directly. Callers that get null fall back to
    // ulab_load, item by item.
    if (a->dtype != ULAB_FLOAT || (uintptr_t)data % alignof(float) != 0 || !ulab_ndarray_is_contiguous(a)) {
        return nullptr;
    }
    return reinterpret_cast<const float *>(data);
}

void ulab_ndarray_view(const ulab_ndarray_t *a, ulab_view_t *view) {
    // Axes are aligned at the right: shape (2, 3) has pad 2 and becomes (1, 1, 2, 3). The added
    // axes have length 1 and stride 0, so they do not move the data pointer.
    size_t pad = ULAB_MAX_DIMS - a->ndim;
    for (size_t d = 0; d < ULAB_MAX_DIMS; d++) {
        view->shape[d] = d < pad ? 1 : a->shape[d - pad];
        view->strides[d] = d < pad ? 0 : a->strides[d - pad];
    }
    view->data = ulab_ndarray_data(a);
}

// Needs room for ULAB_MAX_DIMS entries in shape. Shapes (3, 1) and (4,) are padded to (1, 1, 3, 1)
// and (1, 1, 1, 4); axis 2 stretches b to 3, axis 3 stretches a to 4, and the result is (3, 4)
// with ndim 2.
size_t ulab_broadcast(const ulab_ndarray_t *a, const ulab_ndarray_t *b, ql_int_t *shape, ulab_view_t *va,
                      ulab_view_t *vb) {
    ulab_ndarray_view(a, va);
    ulab_ndarray_view(b, vb);
    for (size_t d = 0; d < ULAB_MAX_DIMS; d++) {
        ql_int_t na = va->shape[d], nb = vb->shape[d];
        if (na == nb) {
            continue;
        }
        if (na == 1) {
            va->shape[d] = nb;
            // Stride 0 makes each step along the stretched axis read the same item again, so
            // nothing is copied. An axis of length 1 against one of length 0 becomes 0, which
            // leaves the walk empty.
            va->strides[d] = 0;
        } else if (nb == 1) {
            vb->shape[d] = na;
            vb->strides[d] = 0;
        } else {
            ql_raise_ValueError(QL_MSG(ulab_operands_could_not_be_broadcast));
        }
    }
    size_t ndim = a->ndim > b->ndim ? a->ndim : b->ndim;
    // Both views have equal shapes by now, so either could supply the result; the padding axes in
    // front are left out.
    for (size_t d = 0; d < ndim; d++) {
        shape[d] = va->shape[ULAB_MAX_DIMS - ndim + d];
    }
    return ndim;
}

void ulab_assign(ulab_ndarray_t *dst, const ulab_ndarray_t *src) {
    ulab_view_t vd, vs;
    ql_int_t shape[ULAB_MAX_DIMS];
    ulab_check_writable(dst);
    if (src->ndim > dst->ndim) {
        // Leading axes of length 1 broadcast away, as NumPy drops them.
        size_t extra = src->ndim - dst->ndim;
        for (size_t d = 0; d < extra; d++) {
            if (src->shape[d] != 1) {
                ql_raise_ValueError(QL_MSG(ulab_operands_could_not_be_broadcast));
            }
        }
        // The axes are dropped in a new record because src belongs to the caller and must keep its
        // shape. A source of shape (1, 3) thus fits a destination of shape (3,).
        ulab_ndarray_t *v = ulab_ndarray_new_view(src);
        v->ndim = dst->ndim;
        for (size_t d = 0; d < dst->ndim; d++) {
            v->shape[d] = src->shape[d + extra];
            v->strides[d] = src->strides[d + extra];
        }
        src = v;
    }
    ulab_broadcast(dst, src, shape, &vd, &vs);
    // Broadcasting may stretch either side, but a destination cannot grow: dst of shape (1,) with
    // src of shape (5,) broadcasts to (5,) and is refused here, before an item is written.
    for (size_t d = 0; d < dst->ndim; d++) {
        if (shape[d] != dst->shape[d]) {
            ql_raise_ValueError(QL_MSG(ulab_operands_could_not_be_broadcast));
        }
    }
    // Through a copy when the two share items, so that an overlapping
    // assignment (a[1:] = a[:-1]) reads every item before it is written.
    if (ulab_ndarray_origin(dst) == ulab_ndarray_origin(src) && src != dst) {
        src = ulab_ndarray_copy(src, src->dtype);
        // The views filled earlier still point at the old source; without this second call the
        // copy would go unused.
        ulab_broadcast(dst, src, shape, &vd, &vs);
    }
    uint8_t dt = dst->dtype, st = src->dtype;
    // Equal types are moved as raw bytes, which keeps each bit pattern; different ones pass
    // through a double, where ulab_store applies the cast.
    if (dt == st) {
        size_t n = dst->itemsize;
        ulab_walk2(vd, vs, [n](uint8_t *pd, uint8_t *ps) { memcpy(pd, ps, n); });
    } else {
        ulab_walk2(vd, vs, [dt, st](uint8_t *pd, uint8_t *ps) { ulab_store(dt, pd, ulab_load(st, ps)); });
    }
}

// The result is contiguous, writable and in a block of its own, whatever the layout or source of
// a. ulab_assign calls this function for overlapping operands, but the recursion stops there,
// because a new block never has the origin of the source.
ulab_ndarray_t *ulab_ndarray_copy(const ulab_ndarray_t *a, uint8_t dtype) {
    ulab_ndarray_t *c = ulab_ndarray_new(dtype, a->ndim, a->shape);
    ulab_assign(c, a);
    c->flags = 0;
    return c;
}

// Numbers only: the collector need not scan the block.
double *ulab_new_doubles(size_t n) {
    return static_cast<double *>(m_malloc_without_collect(m_checked_size(n, sizeof(double))));
}

double *ulab_new_doubles_maybe(size_t n) {
    return static_cast<double *>(m_malloc_maybe_without_collect(m_checked_size(n, sizeof(double))));
}

double *ulab_ndarray_to_doubles(const ulab_ndarray_t *a) {
    // Room for one double at least, so an empty array also gets a block.
    double *out = ulab_new_doubles(a->len ? a->len : 1);
    if (const float *floats = ulab_contiguous_floats(a)) {
        for (size_t i = 0; i < a->len; i++) {
            out[i] = floats[i];
        }
        return out;
    }
    ulab_view_t v;
    ulab_ndarray_view(a, &v);
    size_t i = 0;
    uint8_t dt = a->dtype;
    // Relies on ulab_walk visiting items in row-major order: i only counts the visits.
    ulab_walk(v, [&](uint8_t *p) { out[i++] = ulab_load(dt, p); });
    return out;
}

ql_obj_t ulab_shape_tuple(size_t ndim, const ql_int_t *shape) {
    ql_obj_t items[ULAB_MAX_DIMS];
    for (size_t d = 0; d < ndim; d++) {
        items[d] = ql_obj_new_int(shape[d]);
    }
    return ql_obj_new_tuple(ndim, items);
}

// With ndim 3, axis -1 becomes 2 and axis 3 is refused. A 0-d array is treated as having one axis
// when the upper bound is tested, so axis 0 is accepted for it.
size_t ulab_axis_arg(ql_obj_t axis, size_t ndim) {
    ql_int_t n = ql_obj_get_int(axis);
    if (n < 0) {
        n += (ql_int_t)ndim;
    }
    if (n < 0 || n >= (ql_int_t)(ndim ? ndim : 1)) {
        ql_raise_msg(&ql_type_ValueError, QL_MSG(ulab_axis_out_of_bounds));
    }
    return (size_t)n;
}

bool ulab_is_int(ql_obj_t obj) {
    return ql_obj_is_small_int(obj) || ql_obj_is_type(obj, &ql_type_int);
}

// shape must have room for ULAB_MAX_DIMS entries. An empty tuple gives ndim 0, the shape of a
// single item. Negative lengths are refused, so reshape, where -1 has a meaning, reads its
// arguments itself.
size_t ulab_shape_arg(ql_obj_t arg, ql_int_t *shape) {
    if (ulab_is_int(arg)) {
        shape[0] = ql_obj_get_int(arg);
        if (shape[0] < 0) {
            ql_raise_ValueError(QL_MSG(ulab_negative_dimensions));
        }
        return 1;
    }
    ql_obj_items_t items = ql_obj_get_items(arg);
    size_t n = items.size();
    if (n > ULAB_MAX_DIMS) {
        ql_raise_ValueError(QL_MSG(ulab_too_many_dimensions));
    }
    for (size_t d = 0; d < n; d++) {
        shape[d] = ql_obj_get_int(items[d]);
        if (shape[d] < 0) {
            ql_raise_ValueError(QL_MSG(ulab_negative_dimensions));
        }
    }
    return n;
}

ql_obj_t ulab_result(ulab_ndarray_t *a) {
    if (a->ndim == 0) {
        return ulab_item_obj(a->dtype, ulab_ndarray_data(a));
    }
    return QL_OBJ_FROM_PTR(a);
}

// --- from Python objects ------------------------------------------------------------

static bool is_sequence(ql_obj_t obj) {
    return ql_obj_is_type(obj, &ql_type_list) || ql_obj_is_type(obj, &ql_type_tuple) || ulab_is_ndarray(obj);
}

// The shape of a nested list or tuple, from its first items at each level.
static size_t nested_shape(ql_obj_t obj, ql_int_t *shape) {
    size_t ndim = 0;
    while (is_sequence(obj)) {
        // An array inside the nesting supplies its remaining axes at once: a list of two arrays of
        // shape (3,) measures (2, 3).
        if (ulab_is_ndarray(obj)) {
            ulab_ndarray_t *a = ql_obj_to_ptr<ulab_ndarray_t>(obj);
            if (ndim + a->ndim > ULAB_MAX_DIMS) {
                ql_raise_ValueError(QL_MSG(ulab_too_many_dimensions));
            }
            for (size_t d = 0; d < a->ndim; d++) {
                shape[ndim++] = a->shape[d];
            }
            return ndim;
        }
        // This limit also ends the descent into a list that holds itself.
        if (ndim == ULAB_MAX_DIMS) {
            ql_raise_ValueError(QL_MSG(ulab_too_many_dimensions));
        }
        ql_obj_items_t items = ql_obj_get_items(obj);
        size_t n = items.size();
        shape[ndim++] = (ql_int_t)n;
        // There is no first item to look into, so the shape ends with this 0: [[], []] measures
        // (2, 0).
        if (n == 0) {
            break;
        }
        obj = items[0];
    }
    return ndim;
}

// Stores the items of obj (whose shape from level `dim` on must be shape's)
// at p, in row-major order; answers the bytes written.
static uint8_t *fill_nested(ql_obj_t obj, size_t dim, size_t ndim, const ql_int_t *shape, uint8_t dtype, uint8_t *p) {
    if (dim == ndim) {
        // The first items set the depth, so a sequence where a number is due is an error: [1, [2]]
        // measures (2,), and its second item is refused here.
        if (is_sequence(obj)) {
            ql_raise_ValueError(QL_MSG(ulab_inhomogeneous_shape));
        }
        if (dtype == ULAB_FLOAT) {
            ulab_store(dtype, p, ql_obj_get_float(obj));
        } else {
            ql_int_t iv;
            // Integers are stored without a detour through double; only what does not convert to
            // ql_int_t is read as a float and then cast.
            if (ql_obj_get_int_maybe(obj, &iv)) {
                ulab_store_int(dtype, p, iv);
            } else {
                ulab_store(dtype, p, ql_obj_get_float(obj));
            }
        }
        return p + ulab_itemsize(dtype);
    }
    if (ulab_is_ndarray(obj)) {
        ulab_ndarray_t *a = ql_obj_to_ptr<ulab_ndarray_t>(obj);
        // The array must match exactly the axes that are left; nothing is broadcast while filling.
        if (a->ndim != ndim - dim || memcmp(a->shape, shape + dim, a->ndim * sizeof(ql_int_t)) != 0) {
            ql_raise_ValueError(QL_MSG(ulab_inhomogeneous_shape));
        }
        ulab_view_t v;
        ulab_ndarray_view(a, &v);
        uint8_t st = a->dtype;
        size_t size = ulab_itemsize(dtype);
        ulab_walk(v, [&](uint8_t *ps) {
            ulab_store(dtype, p, ulab_load(st, ps));
            p += size;
        });
        // p was advanced by the walk and now stands just past the last item stored, where the next
        // sibling continues.
        return p;
    }
    // The opposite mismatch: in [[1], 2] the second item ends one level too early.
    if (!is_sequence(obj)) {
        ql_raise_ValueError(QL_MSG(ulab_inhomogeneous_shape));
    }
    ql_obj_items_t items = ql_obj_get_items(obj);
    size_t n = items.size();
    // Catches ragged rows: [[1, 2], [3]] measures (2, 2), but its second row has one item.
    if ((ql_int_t)n != shape[dim]) {
        ql_raise_ValueError(QL_MSG(ulab_inhomogeneous_shape));
    }
    for (size_t i = 0; i < n; i++) {
        p = fill_nested(items[i], dim + 1, ndim, shape, dtype, p);
    }
    return p;
}

// Whether every leaf of a nested list, `levels` deep (the array's dimensions),
// is a bool, so that the array is one of bools as NumPy makes it.  Nothing
// deeper is looked at: such data has too many dimensions, and a list may
// even hold itself.
static bool all_bools(ql_obj_t obj, size_t levels) {
    if (obj == ql_const_true || obj == ql_const_false) {
        return true;
    }
    if (levels > 0 && (ql_obj_is_type(obj, &ql_type_list) || ql_obj_is_type(obj, &ql_type_tuple))) {
        ql_obj_items_t items = ql_obj_get_items(obj);
        size_t n = items.size();
        for (size_t i = 0; i < n; i++) {
            if (!all_bools(items[i], levels - 1)) {
                return false;
            }
        }
        // An empty list holds no bools to go by, so it counts as not bool and the array becomes a
        // float one.
        return n > 0;
    }
    return false;
}

// A dtype of 0 keeps an array's own type, or chooses bool or float for other data; integers alone
// still give float. An ndarray of the wanted type is returned itself, not copied, so a caller that
// writes to the result changes the argument.
ulab_ndarray_t *ulab_ndarray_from_obj(ql_obj_t obj, uint8_t dtype) {
    if (ulab_is_ndarray(obj)) {
        ulab_ndarray_t *a = ql_obj_to_ptr<ulab_ndarray_t>(obj);
        if (dtype == 0 || dtype == a->dtype) {
            return a;
        }
        return ulab_ndarray_copy(a, dtype);
    }
    // Plain numbers are let through as they are: nested_shape finds no axes in them, and the
    // result is a 0-d array.
    if (!is_sequence(obj) && !ql_obj_is_small_int(obj) && !ql_obj_is_float(obj) && obj != ql_const_true &&
        obj != ql_const_false && !ql_obj_is_type(obj, &ql_type_int)) {
        // Any other iterable (a range, a generator, an array.array) as a list.
        obj = ql_call_function_1(QL_OBJ_FROM_PTR(&ql_type_list), obj);
    }
    ql_int_t shape[ULAB_MAX_DIMS];
    size_t ndim = nested_shape(obj, shape);
    if (dtype == 0) {
        dtype = all_bools(obj, ndim) ? ULAB_BOOL : ULAB_FLOAT;
    }
    ulab_ndarray_t *a = ulab_ndarray_new(dtype, ndim, shape);
    // The new array is contiguous, so fill_nested can write straight through from its first item.
    fill_nested(obj, 0, ndim, shape, dtype, ulab_ndarray_data(a));
    return a;
}

// --- attributes and methods -----------------------------------------------------------

static ql_obj_t ndarray_reshape_to(ulab_ndarray_t *a, size_t ndim, ql_int_t *shape) {
    size_t known = 1;
    int unknown = -1;
    for (size_t d = 0; d < ndim; d++) {
        // Only the first -1 is taken as the length to work out; a second one falls to the branch
        // below and raises.
        if (shape[d] == -1 && unknown < 0) {
            unknown = (int)d;
        } else if (shape[d] < 0) {
            ql_raise_ValueError(QL_MSG(ulab_negative_dimensions));
        } else {
            known *= (size_t)shape[d];
        }
    }
    if (unknown >= 0) {
        // With 12 items and shape (3, -1), known is 3 and the missing length 12 / 3 = 4. A known
        // product of 0 is refused before the division, as no length could be derived from it.
        if (known == 0 || a->len % known != 0) {
            ql_raise_ValueError(QL_MSG(ulab_cannot_reshape));
        }
        shape[unknown] = (ql_int_t)(a->len / known);
        known *= (size_t)shape[unknown];
    }
    if (known != a->len) {
        ql_raise_ValueError(QL_MSG(ulab_cannot_reshape));
    }
    // Row-major strides describe the items only when they lie without gaps. A contiguous array is
    // therefore reshaped as a view that shares its items, while a strided or transposed one gives
    // an independent copy.
    if (!ulab_ndarray_is_contiguous(a)) {
        a = ulab_ndarray_copy(a, a->dtype);
    }
    ulab_ndarray_t *v = ulab_ndarray_new_view(a);
    v->ndim = (uint8_t)ndim;
    for (size_t d = 0; d < ndim; d++) {
        v->shape[d] = shape[d];
    }
    ulab_ndarray_set_contiguous_strides(v);
    return QL_OBJ_FROM_PTR(v);
}

// Takes the lengths as separate arguments or as one sequence: a.reshape(2, 3) and a.reshape((2,
// 3)) reach the same call. Negative lengths pass through here, because ndarray_reshape_to gives -1
// its meaning.
static ql_obj_t ndarray_reshape(size_t n_args, const ql_obj_t *args) {
    ulab_ndarray_t *a = ulab_ndarray_of(args[0]);
    ql_int_t shape[ULAB_MAX_DIMS];
    size_t ndim;
    if (n_args == 2) {
        if (ulab_is_int(args[1])) {
            shape[0] = ql_obj_get_int(args[1]);
            ndim = 1;
        } else {
            ql_obj_items_t items = ql_obj_get_items(args[1]);
            size_t n = items.size();
            if (n > ULAB_MAX_DIMS) {
                ql_raise_ValueError(QL_MSG(ulab_too_many_dimensions));
            }
            for (size_t d = 0; d < n; d++) {
                shape[d] = ql_obj_get_int(items[d]);
            }
            ndim = n;
        }
    } else {
        ndim = n_args - 1;
        if (ndim > ULAB_MAX_DIMS) {
            ql_raise_ValueError(QL_MSG(ulab_too_many_dimensions));
        }
        for (size_t d = 0; d < ndim; d++) {
            shape[d] = ql_obj_get_int(args[d + 1]);
        }
    }
    return ndarray_reshape_to(a, ndim, shape);
}
// Counts the array itself: at least one shape argument, and no more than one for each possible
// axis.
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ulab_ndarray_reshape_obj, 2, 1 + ULAB_MAX_DIMS, ndarray_reshape);

// Reverses the axes without moving an item: shape (2, 3) with strides (12, 4) becomes (3, 2) with
// strides (4, 12). An argument that is not an array is converted first; for an array the result
// shares its items. The data and the axes are read from a, since v is being overwritten.
ql_obj_t ulab_transpose(ql_obj_t self_in) {
    ulab_ndarray_t *a = ulab_ndarray_from_obj(self_in, 0);
    ulab_ndarray_t *v = ulab_ndarray_new_view(a);
    for (size_t d = 0; d < a->ndim; d++) {
        v->shape[d] = a->shape[a->ndim - 1 - d];
        v->strides[d] = a->strides[a->ndim - 1 - d];
    }
    return QL_OBJ_FROM_PTR(v);
}
QL_DEFINE_CONST_FUN_OBJ_1(ulab_transpose_obj, ulab_transpose);

// Copies even when the array is contiguous, so changes to the result never reach the original. The
// copy is row-major, which is why its record can simply be relabelled as one axis of len items.
static ql_obj_t ndarray_flatten(ql_obj_t self_in) {
    ulab_ndarray_t *a = ulab_ndarray_of(self_in);
    ulab_ndarray_t *c = ulab_ndarray_copy(a, a->dtype);
    c->ndim = 1;
    c->shape[0] = (ql_int_t)c->len;
    ulab_ndarray_set_contiguous_strides(c);
    return QL_OBJ_FROM_PTR(c);
}
static QL_DEFINE_CONST_FUN_OBJ_1(ndarray_flatten_obj, ndarray_flatten);

static ql_obj_t ndarray_copy_method(ql_obj_t self_in) {
    ulab_ndarray_t *a = ulab_ndarray_of(self_in);
    return QL_OBJ_FROM_PTR(ulab_ndarray_copy(a, a->dtype));
}
static QL_DEFINE_CONST_FUN_OBJ_1(ndarray_copy_obj, ndarray_copy_method);

static ql_obj_t ndarray_tobytes(ql_obj_t self_in) {
    ulab_ndarray_t *a = ulab_ndarray_of(self_in);
    // The bytes are taken as one run in row-major order, so a strided array such as a transpose is
    // first gathered into a contiguous copy.
    if (!ulab_ndarray_is_contiguous(a)) {
        a = ulab_ndarray_copy(a, a->dtype);
    }
    return ql_obj_new_bytes(ulab_ndarray_data(a), (size_t)a->len * a->itemsize);
}
static QL_DEFINE_CONST_FUN_OBJ_1(ndarray_tobytes_obj, ndarray_tobytes);

// Builds one list per index of each axis, stepping p by that axis's stride, so views and negative
// strides need no copy. Past the last axis p is at one item; a 0-d array gets there at once and
// gives a plain Python value, not a list.
static ql_obj_t tolist_level(const ulab_ndarray_t *a, size_t dim, const uint8_t *p) {
    if (dim == a->ndim) {
        return ulab_item_obj(a->dtype, p);
    }
    ql_obj_t list = ql_obj_new_list(a->shape[dim], nullptr);
    ql_obj_list_t *l = ql_obj_to_ptr<ql_obj_list_t>(list);
    for (ql_int_t i = 0; i < a->shape[dim]; i++) {
        l->items[i] = tolist_level(a, dim + 1, p + i * a->strides[dim]);
    }
    return list;
}

static ql_obj_t ndarray_tolist(ql_obj_t self_in) {
    ulab_ndarray_t *a = ulab_ndarray_of(self_in);
    return tolist_level(a, 0, ulab_ndarray_data(a));
}
static QL_DEFINE_CONST_FUN_OBJ_1(ndarray_tolist_obj, ndarray_tolist);

static void ndarray_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    // Only reads are answered: a request that arrives with dest[0] set is left untouched, so no
    // attribute is assigned here.
    if (dest[0] != QL_OBJ_NULL) {
        return;
    }
    ulab_ndarray_t *a = ql_obj_to_ptr<ulab_ndarray_t>(self_in);
    switch (attr) {
        case QL_QSTR_shape:
            dest[0] = ulab_shape_tuple(a->ndim, a->shape);
            break;
        case QL_QSTR_size:
            dest[0] = ql_obj_new_int_from_uint(a->len);
            break;
        case QL_QSTR_itemsize:
            dest[0] = QL_OBJ_NEW_SMALL_INT(a->itemsize);
            break;
        case QL_QSTR_ndim:
            dest[0] = QL_OBJ_NEW_SMALL_INT(a->ndim);
            break;
        case QL_QSTR_dtype:
            dest[0] = QL_OBJ_FROM_PTR(ulab_dtype_obj(a->dtype));
            break;
        case QL_QSTR_T:
            dest[0] = ulab_transpose(self_in);
            break;
        default:
            // The methods are in the locals table.
            dest[1] = QL_OBJ_SENTINEL;
            break;
    }
}

static ql_int_t ndarray_get_buffer(ql_obj_t self_in, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    (void)flags;
    ulab_ndarray_t *a = ql_obj_to_ptr<ulab_ndarray_t>(self_in);
    // A buffer is one unbroken run of bytes with no strides to describe it, so an array with gaps
    // or swapped axes reports failure; its contiguous copy can be exported instead.
    if (!ulab_ndarray_is_contiguous(a)) {
        return 1;
    }
    bufinfo->buf = ulab_ndarray_data(a);
    bufinfo->len = (size_t)a->len * a->itemsize;
    // Bools are exported as unsigned bytes; the other dtype codes already are buffer typecodes.
    bufinfo->typecode = a->dtype == ULAB_BOOL ? 'B' : a->dtype;
    return 0;
}

// transpose and the T attribute run the same function, and sort is bound to the in-place form, so
// it changes the array it is called on.
static const ql_rom_map_elem_t ndarray_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_reshape), QL_ROM_PTR(&ulab_ndarray_reshape_obj)},
    {QL_ROM_QSTR(QL_QSTR_transpose), QL_ROM_PTR(&ulab_transpose_obj)},
    {QL_ROM_QSTR(QL_QSTR_flatten), QL_ROM_PTR(&ndarray_flatten_obj)},
    {QL_ROM_QSTR(QL_QSTR_copy), QL_ROM_PTR(&ndarray_copy_obj)},
    {QL_ROM_QSTR(QL_QSTR_tobytes), QL_ROM_PTR(&ndarray_tobytes_obj)},
    {QL_ROM_QSTR(QL_QSTR_tolist), QL_ROM_PTR(&ndarray_tolist_obj)},
    {QL_ROM_QSTR(QL_QSTR_sum), QL_ROM_PTR(&ulab_sum_obj)},
    {QL_ROM_QSTR(QL_QSTR_mean), QL_ROM_PTR(&ulab_mean_obj)},
    {QL_ROM_QSTR(QL_QSTR_std), QL_ROM_PTR(&ulab_std_obj)},
    {QL_ROM_QSTR(QL_QSTR_min), QL_ROM_PTR(&ulab_min_obj)},
    {QL_ROM_QSTR(QL_QSTR_max), QL_ROM_PTR(&ulab_max_obj)},
    {QL_ROM_QSTR(QL_QSTR_argmin), QL_ROM_PTR(&ulab_argmin_obj)},
    {QL_ROM_QSTR(QL_QSTR_argmax), QL_ROM_PTR(&ulab_argmax_obj)},
    {QL_ROM_QSTR(QL_QSTR_sort), QL_ROM_PTR(&ulab_sort_inplace_obj)},
};
static QL_DEFINE_CONST_DICT(ndarray_locals_dict, ndarray_locals_table);

// The type has no iterator of its own: iter takes the generic one that works through subscripts,
// so a change to ulab_ndarray_subscr also affects loops over an array.
QL_DEFINE_CONST_OBJ_TYPE(ulab_type_ndarray, QL_QSTR_ndarray,
                         QL_TYPE_FLAG_EQ_ANY_TYPE | QL_TYPE_FLAG_EQ_OWN_NE | QL_TYPE_FLAG_EQ_IRREFLEXIVE |
                             QL_TYPE_FLAG_ITER_IS_GETITER,
                         print, ulab_ndarray_print, unary_op, ulab_ndarray_unary_op, binary_op,
                         ulab_ndarray_binary_op, attr, ndarray_attr, subscr, ulab_ndarray_subscr, iter,
                         ql_obj_generic_subscript_getiter, buffer, ndarray_get_buffer, locals_dict,
                         &ndarray_locals_dict);

// Lines of items along an axis, and arrays made back from them.
#include <cstring>

#include "extmod/ulab/lines.h"
#include "py/runtime.h"

// Turns an array into consecutive lines of doubles along one axis, and turns results per line back
// into arrays. ulab_lines_of fills the ulab_lines_t, a caller computes on its data, and
// ulab_lines_reduced or ulab_lines_result then rebuilds the shape from the ndim, shape and axis
// recorded there. Both rebuilding functions therefore need the struct as ulab_lines_of left it,
// and values in the order of its lines.
ulab_ndarray_t *ulab_lines_of(ql_obj_t obj, ql_obj_t axis, ulab_lines_t *lines) {
    ulab_ndarray_t *a = ulab_ndarray_from_obj(obj, 0);
    lines->ndim = a->ndim;
    memcpy(lines->shape, a->shape, sizeof(lines->shape));
    if (axis == ql_const_none || axis == QL_OBJ_NULL || a->ndim == 0) {
        lines->flat = true;
        lines->axis = 0;
        lines->count = 1;
        lines->len = a->len;
        lines->data = ulab_ndarray_to_doubles(a);
        return a;
    }
    lines->flat = false;
    lines->axis = ulab_axis_arg(axis, a->ndim);
    // A view with the chosen axis moved last makes each line consecutive when the items are read
    // out. Shape (2, 3, 4) along axis 1 is read as (2, 4, 3): 8 lines of 3 items.
    ulab_ndarray_t *v = ulab_ndarray_new_view(a);
    size_t out = 0;
    for (size_t d = 0; d < a->ndim; d++) {
        if (d != lines->axis) {
            v->shape[out] = a->shape[d];
            v->strides[out] = a->strides[d];
            out++;
        }
    }
    v->shape[out] = a->shape[lines->axis];
    v->strides[out] = a->strides[lines->axis];
    lines->len = (size_t)a->shape[lines->axis];
    lines->count = lines->len ? a->len / lines->len : 0;
    // An empty axis can't be divided by, yet it still has lines: shape (2, 0) along axis 1 has 2
    // lines of no items, so a reduction gives 2 values.
    if (lines->len == 0) {
        lines->count = 1;
        for (size_t d = 0; d < a->ndim; d++) {
            if (d != lines->axis) {
                lines->count *= (size_t)a->shape[d];
            }
        }
    }
    lines->data = ulab_ndarray_to_doubles(v);
    return a;
}

ql_obj_t ulab_lines_reduced(const ulab_lines_t *lines, uint8_t dtype, const double *values) {
    if (lines->flat) {
        ulab_ndarray_t *r = ulab_ndarray_new(dtype, 0, nullptr);
        ulab_store(dtype, ulab_ndarray_data(r), values[0]);
        return ulab_result(r);
    }
    ql_int_t shape[ULAB_MAX_DIMS];
    size_t out = 0;
    for (size_t d = 0; d < lines->ndim; d++) {
        if (d != lines->axis) {
            shape[out++] = lines->shape[d];
        }
    }
    ulab_ndarray_t *r = ulab_ndarray_new(dtype, out, shape);
    uint8_t *p = ulab_ndarray_data(r);
    for (size_t i = 0; i < lines->count && i < r->len; i++) {
        ulab_store(dtype, p + i * r->itemsize, values[i]);
    }
    return ulab_result(r);
}

ulab_ndarray_t *ulab_lines_result(const ulab_lines_t *lines, uint8_t dtype, const double *data, size_t new_len) {
    if (lines->flat) {
        ulab_ndarray_t *r = ulab_ndarray_new_1d(dtype, new_len);
        for (size_t i = 0; i < new_len; i++) {
            ulab_store(dtype, ulab_ndarray_data(r) + i * r->itemsize, data[i]);
        }
        return r;
    }
    // Made with the axis last, then viewed with the axis back in place.
    ql_int_t shape[ULAB_MAX_DIMS];
    size_t out = 0;
    for (size_t d = 0; d < lines->ndim; d++) {
        if (d != lines->axis) {
            shape[out++] = lines->shape[d];
        }
    }
    shape[out] = (ql_int_t)new_len;
    ulab_ndarray_t *r = ulab_ndarray_new(dtype, lines->ndim, shape);
    uint8_t *p = ulab_ndarray_data(r);
    for (size_t i = 0; i < r->len; i++) {
        ulab_store(dtype, p + i * r->itemsize, data[i]);
    }
    ulab_ndarray_t *v = ulab_ndarray_new_view(r);
    size_t from = 0;
    for (size_t d = 0; d < lines->ndim; d++) {
        // The axis takes the last dimension of r, the others follow in order. With shape (2, 3,
        // 4), axis 1 and new_len 5, r is (2, 4, 5) and v is (2, 5, 4); only strides change, no
        // item moves.
        size_t src = d == lines->axis ? lines->ndim - 1 : from++;
        v->shape[d] = r->shape[src];
        v->strides[d] = r->strides[src];
    }
    return v;
}

// Item access on arrays: integers, slices (negative steps included) and
// tuples of them make views; a boolean mask or a list of row numbers picks
// items into a new array; assignment through any of them stores into the
// array's own items.
#include <cstring>

#include "extmod/ulab/ndarray.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"

static ql_int_t resolve_index(ql_obj_t index, ql_int_t len) {
    ql_int_t i = ql_obj_get_int(index);
    if (i < 0) {
        i += len;
    }
    if (i < 0 || i >= len) {
        ql_raise_IndexError(QL_MSG(ulab_index_out_of_bounds));
    }
    return i;
}

// The view an index of integers and slices makes (a tuple, or one of them).
static ulab_ndarray_t *basic_view(ulab_ndarray_t *a, ql_obj_t index) {
    size_t n;
    ql_obj_t *items;
    if (ql_obj_is_type(index, &ql_type_tuple)) {
        ql_obj_tuple_get(index, &n, &items);
    } else {
        n = 1;
        items = &index;
    }
    if (n > a->ndim) {
        ql_raise_IndexError(QL_MSG(ulab_too_many_indices));
    }
    ulab_ndarray_t *v = ulab_ndarray_new_view(a);
    size_t out = 0;
    ql_int_t offset = (ql_int_t)a->offset;
    for (size_t d = 0; d < n; d++) {
        if (ql_obj_is_type(items[d], &ql_type_slice)) {
            ql_bound_slice_t s;
            ql_obj_slice_indices(items[d], a->shape[d], &s);
            // In 64 bits: a step near the int range must not wrap the count.
            int64_t count = 0, start = s.start, stop = s.stop, step = s.step;
            if (step > 0 && stop > start) {
                count = (stop - start + step - 1) / step;
            } else if (step < 0 && stop < start) {
                count = (start - stop - step - 1) / -step;
            }
            if (count > 0) {
                offset += s.start * a->strides[d];
            }
            v->shape[out] = (ql_int_t)count;
            v->strides[out] = a->strides[d] * s.step;
            out++;
        } else {
            offset += resolve_index(items[d], a->shape[d]) * a->strides[d];
        }
    }
    for (size_t d = n; d < a->ndim; d++) {
        v->shape[out] = a->shape[d];
        v->strides[out] = a->strides[d];
        out++;
    }
    v->ndim = (uint8_t)out;
    v->offset = (ql_uint_t)offset;
    v->len = 1;
    for (size_t d = 0; d < out; d++) {
        v->len *= (ql_uint_t)v->shape[d];
    }
    return v;
}

// The view of row i of a (a view with the first axis dropped).
static ulab_ndarray_t *row_view(ulab_ndarray_t *a, ql_int_t i) {
    return basic_view(a, QL_OBJ_NEW_SMALL_INT(i));
}

// The row numbers an index of integers (a list, a tuple or an integer
// array) or a one-dimensional mask over the first axis names.
static ql_int_t *row_numbers(ulab_ndarray_t *a, ql_obj_t index, size_t *count) {
    ulab_ndarray_t *ix = ulab_ndarray_from_obj(index, ulab_is_ndarray(index) ? 0 : ULAB_INT16);
    if (ix->ndim != 1) {
        ql_raise_IndexError(QL_MSG(ulab_index_not_supported));
    }
    ulab_view_t v;
    ulab_ndarray_view(ix, &v);
    ql_int_t *rows = m_new<ql_int_t>(ix->len ? ix->len : 1);
    size_t n = 0;
    ql_int_t position = 0;
    ql_int_t len = a->ndim ? a->shape[0] : 1;
    bool mask = ix->dtype == ULAB_BOOL;
    if (ix->dtype == ULAB_FLOAT) {
        ql_raise_IndexError(QL_MSG(ulab_index_not_supported));
    }
    if (mask && (ql_int_t)ix->len != len) {
        ql_raise_IndexError(QL_MSG(ulab_mask_shape_mismatch));
    }
    ulab_walk(v, [&](uint8_t *p) {
        ql_int_t value = (ql_int_t)ulab_load(ix->dtype, p);
        if (mask) {
            if (value) {
                rows[n++] = position;
            }
        } else {
            rows[n++] = resolve_index(QL_OBJ_NEW_SMALL_INT(value), len);
        }
        position++;
    });
    *count = n;
    return rows;
}

static bool is_element_mask(ulab_ndarray_t *a, ql_obj_t index) {
    if (!ulab_is_ndarray(index)) {
        return false;
    }
    ulab_ndarray_t *m = ql_obj_to_ptr<ulab_ndarray_t>(index);
    if (m->dtype != ULAB_BOOL || (m->ndim == 1 && a->ndim != 1)) {
        return false;
    }
    if (m->ndim != a->ndim || memcmp(m->shape, a->shape, a->ndim * sizeof(ql_int_t)) != 0) {
        ql_raise_IndexError(QL_MSG(ulab_mask_shape_mismatch));
    }
    return true;
}

static bool is_row_list(ql_obj_t index) {
    return ulab_is_ndarray(index) || ql_obj_is_type(index, &ql_type_list);
}

// Offsets (from the first item) of the items a mask of a's shape selects.
static ql_int_t *masked_offsets(ulab_ndarray_t *a, ulab_ndarray_t *m, size_t *count) {
    ulab_view_t va, vm;
    ulab_ndarray_view(a, &va);
    ulab_ndarray_view(m, &vm);
    ql_int_t *offsets = m_new<ql_int_t>(a->len ? a->len : 1);
    size_t n = 0;
    uint8_t *base = va.data;
    ulab_walk2(va, vm, [&](uint8_t *pa, uint8_t *pm) {
        if (*pm) {
            offsets[n++] = (ql_int_t)(pa - base);
        }
    });
    *count = n;
    return offsets;
}

// The items of src whose flag is set, one after another into dst.
template <size_t size>
static void copy_selected(const uint8_t *src, const uint8_t *selected, size_t len, uint8_t *dst) {
    for (size_t i = 0; i < len; i++) {
        if (selected[i]) {
            memcpy(dst, src + i * size, size);
            dst += size;
        }
    }
}

static ql_obj_t load_masked(ulab_ndarray_t *a, ulab_ndarray_t *m) {
    if (ulab_ndarray_is_contiguous(a) && ulab_ndarray_is_contiguous(m)) {
        // Counted, then copied: no list of offsets.
        size_t len = a->len, count = 0;
        const uint8_t *selected = ulab_ndarray_data(m);
        for (size_t i = 0; i < len; i++) {
            count += selected[i] != 0;
        }
        ulab_ndarray_t *r = ulab_ndarray_new_1d(a->dtype, count);
        selected = ulab_ndarray_data(m);
        const uint8_t *src = ulab_ndarray_data(a);
        uint8_t *dst = ulab_ndarray_data(r);
        switch (a->itemsize) {
            case 1: return copy_selected<1>(src, selected, len, dst), QL_OBJ_FROM_PTR(r);
            case 2: return copy_selected<2>(src, selected, len, dst), QL_OBJ_FROM_PTR(r);
            default: return copy_selected<4>(src, selected, len, dst), QL_OBJ_FROM_PTR(r);
        }
    }
    size_t n;
    ql_int_t *offsets = masked_offsets(a, m, &n);
    ulab_ndarray_t *r = ulab_ndarray_new_1d(a->dtype, n);
    uint8_t *src = ulab_ndarray_data(a), *dst = ulab_ndarray_data(r);
    for (size_t i = 0; i < n; i++) {
        memcpy(dst + i * a->itemsize, src + offsets[i], a->itemsize);
    }
    return QL_OBJ_FROM_PTR(r);
}

static void store_masked(ulab_ndarray_t *a, ulab_ndarray_t *m, ql_obj_t value) {
    size_t n;
    ulab_check_writable(a);
    ql_int_t *offsets = masked_offsets(a, m, &n);
    ulab_ndarray_t *src = ulab_ndarray_from_obj(value, 0);
    if (src->len != 1 && src->len != n) {
        ql_raise_ValueError(QL_MSG(ulab_operands_could_not_be_broadcast));
    }
    double *values = ulab_ndarray_to_doubles(src);
    uint8_t *dst = ulab_ndarray_data(a);
    for (size_t i = 0; i < n; i++) {
        ulab_store(a->dtype, dst + offsets[i], values[src->len == 1 ? 0 : i]);
    }
}

static ql_obj_t load_rows(ulab_ndarray_t *a, ql_obj_t index) {
    size_t n;
    ql_int_t *rows = row_numbers(a, index, &n);
    ql_int_t shape[ULAB_MAX_DIMS];
    shape[0] = (ql_int_t)n;
    for (size_t d = 1; d < a->ndim; d++) {
        shape[d] = a->shape[d];
    }
    ulab_ndarray_t *r = ulab_ndarray_new(a->dtype, a->ndim, shape);
    for (size_t i = 0; i < n; i++) {
        ulab_assign(row_view(r, (ql_int_t)i), row_view(a, rows[i]));
    }
    return QL_OBJ_FROM_PTR(r);
}

static void store_rows(ulab_ndarray_t *a, ql_obj_t index, ql_obj_t value) {
    size_t n;
    ql_int_t *rows = row_numbers(a, index, &n);
    ulab_ndarray_t *src = ulab_ndarray_from_obj(value, 0);
    bool per_row = src->ndim == a->ndim && src->ndim > 0 && src->shape[0] == (ql_int_t)n && n != 1;
    if (src->ndim == a->ndim && src->ndim > 0 && !per_row && src->shape[0] != 1) {
        ql_raise_ValueError(QL_MSG(ulab_operands_could_not_be_broadcast));
    }
    for (size_t i = 0; i < n; i++) {
        ulab_ndarray_t *row_src = src;
        if (src->ndim == a->ndim && src->ndim > 0) {
            row_src = row_view(src, per_row ? (ql_int_t)i : 0);
        }
        ulab_assign(row_view(a, rows[i]), row_src);
    }
}

// The item one integer per axis names, or null for any other index.  The
// item is read or written in place, with no view made, so that a loop over
// items allocates nothing.
static uint8_t *single_item(ulab_ndarray_t *a, ql_obj_t index) {
    size_t n = 1;
    ql_obj_t *items = &index;
    if (!ql_obj_is_small_int(index)) {
        if (!ql_obj_is_type(index, &ql_type_tuple)) {
            return nullptr;
        }
        ql_obj_tuple_get(index, &n, &items);
    }
    if (n != a->ndim) {
        return nullptr;
    }
    ql_int_t offset = (ql_int_t)a->offset;
    for (size_t d = 0; d < n; d++) {
        if (!ql_obj_is_small_int(items[d])) {
            return nullptr;
        }
        ql_int_t i = QL_OBJ_SMALL_INT_VALUE(items[d]), len = a->shape[d];
        if (i < -len || i >= len) {
            ql_raise_IndexError(QL_MSG(ulab_index_out_of_bounds));
        }
        offset += (i < 0 ? i + len : i) * a->strides[d];
    }
    return ulab_ndarray_origin(a) + offset;
}

// A number stored as assignment from any object stores it: made a float
// item first (bools stay 0 and 1), then cast to the array's type.
static bool store_number(ulab_ndarray_t *a, uint8_t *item, ql_obj_t value) {
    double number;
    if (value == ql_const_true || value == ql_const_false) {
        number = value == ql_const_true;
    } else if (ql_obj_is_small_int(value)) {
        number = (float)QL_OBJ_SMALL_INT_VALUE(value);
    } else if (ql_obj_is_float(value)) {
        number = ql_obj_float_get(value);
    } else {
        return false;
    }
    ulab_check_writable(a);
    ulab_store(a->dtype, item, number);
    return true;
}

ql_obj_t ulab_ndarray_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value) {
    ulab_ndarray_t *a = ql_obj_to_ptr<ulab_ndarray_t>(self_in);
    if (value == QL_OBJ_NULL) {
        return QL_OBJ_NULL;
    }
    bool load = value == QL_OBJ_SENTINEL;
    if (a->ndim == 0) {
        ql_raise_IndexError(QL_MSG(ulab_too_many_indices));
    }
    if (uint8_t *item = single_item(a, index)) {
        if (load) {
            return ulab_item_obj(a->dtype, item);
        }
        if (store_number(a, item, value)) {
            return ql_const_none;
        }
    }
    if (is_element_mask(a, index)) {
        ulab_ndarray_t *m = ql_obj_to_ptr<ulab_ndarray_t>(index);
        if (load) {
            return load_masked(a, m);
        }
        store_masked(a, m, value);
        return ql_const_none;
    }
    if (is_row_list(index)) {
        if (load) {
            return load_rows(a, index);
        }
        store_rows(a, index, value);
        return ql_const_none;
    }
    ulab_ndarray_t *v = basic_view(a, index);
    if (load) {
        return ulab_result(v);
    }
    ulab_assign(v, ulab_ndarray_from_obj(value, 0));
    return ql_const_none;
}

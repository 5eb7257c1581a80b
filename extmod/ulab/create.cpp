// The functions that make arrays: from Python data, filled, ranges,
// identity and diagonal matrices, joins, and views on a buffer.
#include <cmath>
#include <cstring>

#include "extmod/ulab/ndarray.h"
#include "extmod/ulab/ulab.h"
#include "py/argcheck.h"
#include "py/runtime.h"
#include "py/translate.h"

// Builds ndarrays, mostly in new storage: an entry point parses its Python arguments, settles
// dtype and shape, allocates, and writes items at byte addresses worked out from the item size or
// the strides. Zeros, ones and full meet in filled, linspace and logspace in spaced. The code
// counts on new storage being zeroed, so filled skips a zero value, and eye and diag write nothing
// but the diagonal. The lengths arange and diag compute are checked in a wide type before they are
// narrowed. Unlike the others, frombuffer makes an array over memory that belongs to another
// object.
static ql_obj_t array_make(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_object, ARG_dtype };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_object, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_dtype, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The default of 0 stands for no dtype asked for and leaves the choice to
    // ulab_ndarray_from_obj.
    uint8_t dtype = ulab_dtype_arg(args[ARG_dtype].u_obj, 0);
    ql_obj_t obj = args[ARG_object].u_obj;
    ulab_ndarray_t *a = ulab_ndarray_from_obj(obj, dtype);
    // The conversion can hand back the very array it was given. Copying in that case keeps the new
    // array's items separate, so that writing to one does not change the other.
    if (ulab_is_ndarray(obj) && a == ql_obj_to_ptr<ulab_ndarray_t>(obj)) {
        a = ulab_ndarray_copy(a, a->dtype);
    }
    return QL_OBJ_FROM_PTR(a);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_array_obj, 1, array_make);

// An array of the shape argument filled with value, as the dtype holds it.
static ql_obj_t filled(ql_obj_t shape_arg, uint8_t dtype, double value) {
    ql_int_t shape[ULAB_MAX_DIMS];
    size_t ndim = ulab_shape_arg(shape_arg, shape);
    ulab_ndarray_t *a = ulab_ndarray_new(dtype, ndim, shape);
    // New storage is already zero, so the loop would change nothing for a zero value. NaN compares
    // unequal to 0 and is written.
    if (value != 0) {
        uint8_t *p = ulab_ndarray_data(a);
        for (size_t i = 0; i < a->len; i++) {
            ulab_store(dtype, p + i * a->itemsize, value);
        }
    }
    return QL_OBJ_FROM_PTR(a);
}

// Shared by zeros, empty and ones through filled_call.
static const ql_arg_t shape_dtype_args[] = {
    {QL_QSTR_shape, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_dtype, QL_ARG_OBJ, {.u_obj = ql_const_none}},
};

// The common body of the constant fills; without a dtype argument the array is of floats.
static ql_obj_t filled_call(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args, double value) {
    ql_arg_val_t args[2];
    ql_arg_parse_all(n_args, pos_args, kw_args, 2, shape_dtype_args, args);
    return filled(args[0].u_obj, ulab_dtype_arg(args[1].u_obj, ULAB_FLOAT), value);
}

static ql_obj_t zeros(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    return filled_call(n_args, pos_args, kw_args, 0);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_zeros_obj, 1, zeros);
// Items of an empty array are zeros here: every block comes zeroed.
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_empty_obj, 1, zeros);

static ql_obj_t ones(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    return filled_call(n_args, pos_args, kw_args, 1);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_ones_obj, 1, ones);

// Like ones, but with the caller's value, which also has a say in the default dtype.
static ql_obj_t full(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_shape, ARG_fill_value, ARG_dtype };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_shape, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_fill_value, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_dtype, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t fill = args[ARG_fill_value].u_obj;
    // The two bool objects are recognised by identity, so a fill of 1 is a number and not True.
    bool is_bool = fill == ql_const_true || fill == ql_const_false;
    // A bool fill makes a bool array unless a dtype is given. Other fills default to float:
    // full(2, 7) holds 7.0 twice, and full(2, True) holds True twice.
    uint8_t dtype = ulab_dtype_arg(args[ARG_dtype].u_obj, is_bool ? ULAB_BOOL : ULAB_FLOAT);
    return filled(args[ARG_shape].u_obj, dtype, is_bool ? (fill == ql_const_true) : ql_obj_get_float(fill));
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_full_obj, 2, full);

// Computes the item count first, as a double, then the dtype, and allocates once both are known.
// The stop value itself is left out, as in Python's range.
static ql_obj_t arange(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_start, ARG_stop, ARG_step, ARG_dtype };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_start, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_stop, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_step, QL_ARG_OBJ, {.u_obj = QL_OBJ_NEW_SMALL_INT(1)}},
        {QL_QSTR_dtype, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t start_obj = args[ARG_start].u_obj, stop_obj = args[ARG_stop].u_obj, step_obj = args[ARG_step].u_obj;
    // With a single argument that argument is the end: arange(5) runs from 0 up to but not
    // including 5.
    if (stop_obj == ql_const_none) {
        stop_obj = start_obj;
        start_obj = QL_OBJ_NEW_SMALL_INT(0);
    }
    double start = ql_obj_get_float(start_obj), stop = ql_obj_get_float(stop_obj), step = ql_obj_get_float(step_obj);
    // The division below needs a non-zero step, and a zero one would never reach stop.
    if (step == 0) {
        ql_raise_msg(&ql_type_ZeroDivisionError, QL_MSG(ulab_step_is_zero));
    }
    // Rounding up counts the last partial step: from 0 to 1 by 0.3 the quotient is about 3.33, so
    // there are 4 items, 0, 0.3, 0.6 and 0.9.
    double count = std::ceil((stop - start) / step);
    // NaN arises from a NaN argument or from infinities that cancel, such as inf - inf. It has to
    // be caught before the next test, which would turn it into an empty array.
    if (std::isnan(count)) {
        ql_raise_msg(&ql_type_ValueError, QL_MSG(ulab_arange_cannot_compute_length));
    }
    // A step that leads away from stop gives a negative count and so an empty array: arange(5, 0)
    // yields -5, then 0.
    if (!(count > 0)) {
        count = 0;
    }
    // One non-integer among the three is enough to make the default float.
    bool ints = ulab_is_int(start_obj) && ulab_is_int(stop_obj) && ulab_is_int(step_obj);
    uint8_t dflt = ULAB_FLOAT;
    if (ints) {
        // The smallest signed type that holds the whole range, as NumPy's
        // integer default would.
        double last = count > 0 ? start + step * (count - 1) : start;
        double lo = start < last ? start : last, hi = start < last ? last : start;
        // The test uses the last item, not stop: arange(32768) ends at 32767 and still fits int16,
        // while arange(32769) ends at 32768 and becomes float. For a falling range the ends were
        // swapped above, so lo is the last item there.
        dflt = lo >= -32768 && hi <= 32767 ? ULAB_INT16 : ULAB_FLOAT;
    }
    uint8_t dtype = ulab_dtype_arg(args[ARG_dtype].u_obj, dflt);
    // The check takes the count as a double, ahead of the cast below, because converting an
    // infinite or too large double to size_t is undefined.
    ulab_check_item_count(count, dtype);
    size_t n = (size_t)count;
    ulab_ndarray_t *a = ulab_ndarray_new_1d(dtype, n);
    uint8_t *p = ulab_ndarray_data(a);
    for (size_t i = 0; i < n; i++) {
        // Each item is computed from its index rather than by adding step repeatedly, so rounding
        // errors do not pile up along the array.
        ulab_store(dtype, p + i * a->itemsize, start + step * (double)i);
    }
    return QL_OBJ_FROM_PTR(a);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_arange_obj, 1, arange);

// num evenly spaced values from start to stop (stop included when
// endpoint), through fn (identity for linspace, a power for logspace).
static ql_obj_t spaced(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args, bool log) {
    enum { ARG_start, ARG_stop, ARG_num, ARG_endpoint, ARG_base, ARG_dtype };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_start, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_stop, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_num, QL_ARG_INT, {.u_int = 50}},
        {QL_QSTR_endpoint, QL_ARG_BOOL, {.u_bool = true}},
        {QL_QSTR_base, QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_dtype, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // One argument table serves both functions, so linspace has to refuse base itself. The null
    // default tells an omitted base from one that was passed.
    if (!log && args[ARG_base].u_obj != QL_OBJ_NULL) {
        ql_raise_TypeError(QL_MSG(ulab_unexpected_keyword_base));
    }
    ql_int_t num = args[ARG_num].u_int;
    // Zero samples are allowed and give an empty array.
    if (num < 0) {
        ql_raise_ValueError(QL_MSG(ulab_number_of_samples_negative));
    }
    double start = ql_obj_get_float(args[ARG_start].u_obj), stop = ql_obj_get_float(args[ARG_stop].u_obj);
    double base = args[ARG_base].u_obj == QL_OBJ_NULL ? 10.0 : ql_obj_get_float(args[ARG_base].u_obj);
    // The number of gaps between samples. For linspace(0, 1, 5) it is 4 and the step 0.25; without
    // the endpoint it is 5 and the step 0.2.
    double div = args[ARG_endpoint].u_bool ? (double)(num - 1) : (double)num;
    // One sample with endpoint gives a divisor of 0, and no samples give 0 or -1; the step is then
    // set to 0 instead of being divided out.
    double step = div > 0 ? (stop - start) / div : 0;
    uint8_t dtype = ulab_dtype_arg(args[ARG_dtype].u_obj, ULAB_FLOAT);
    ulab_ndarray_t *a = ulab_ndarray_new_1d(dtype, (size_t)num);
    uint8_t *p = ulab_ndarray_data(a);
    for (ql_int_t i = 0; i < num; i++) {
        // The last sample is taken from stop itself, since start + step * i may miss it by a
        // rounding error. A single sample stays at start, hence the test num > 1.
        double x = (args[ARG_endpoint].u_bool && i == num - 1 && num > 1) ? stop : start + step * i;
        // For logspace the evenly spaced value is the exponent: logspace(0, 2, 3) gives 1, 10 and
        // 100 with the default base.
        ulab_store(dtype, p + i * a->itemsize, log ? std::pow(base, x) : x);
    }
    return QL_OBJ_FROM_PTR(a);
}

static ql_obj_t linspace(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    return spaced(n_args, pos_args, kw_args, false);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_linspace_obj, 2, linspace);

static ql_obj_t logspace(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    return spaced(n_args, pos_args, kw_args, true);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_logspace_obj, 2, logspace);

// Makes an N by M matrix with ones on diagonal k, counted to the right of the main one when
// positive and below it when negative.
static ql_obj_t eye(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_N, ARG_M, ARG_k, ARG_dtype };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_N, QL_ARG_INT | QL_ARG_REQUIRED, {.u_int = 0}},
        {QL_QSTR_M, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_k, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_dtype, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Without M the matrix is square.
    ql_int_t shape[2] = {args[ARG_N].u_int, args[ARG_M].u_obj == ql_const_none ? args[ARG_N].u_int
                                                                                  : ql_obj_get_int(args[ARG_M].u_obj)};
    uint8_t dtype = ulab_dtype_arg(args[ARG_dtype].u_obj, ULAB_FLOAT);
    ulab_ndarray_t *a = ulab_ndarray_new(dtype, 2, shape);
    // The sum i + k is formed in 64 bits, so a k near the limit of a 32-bit integer cannot
    // overflow it.
    int64_t k = args[ARG_k].u_int;
    for (ql_int_t i = 0; i < shape[0]; i++) {
        int64_t j = i + k;
        // Rows whose diagonal column lies outside the matrix stay zero. With N = 3 and k = 1 the
        // ones are at (0, 1) and (1, 2), and row 2 would need column 3.
        if (j >= 0 && j < shape[1]) {
            ulab_store(dtype, ulab_ndarray_data(a) + i * a->strides[0] + j * a->strides[1], 1);
        }
    }
    return QL_OBJ_FROM_PTR(a);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_eye_obj, 1, eye);

// Works in both directions: a 1-D input becomes the diagonal of a new square matrix, and a 2-D
// input has its diagonal copied out into a new 1-D array.
static ql_obj_t diag(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_v, ARG_k };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_v, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_k, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ulab_ndarray_t *v = ulab_ndarray_from_obj(args[ARG_v].u_obj, 0);
    // 64-bit: a diagonal far off the corner is past any 32-bit sum.
    int64_t k = args[ARG_k].u_int;
    // The diagonal's first item. A positive k starts k columns to the right, a negative one starts
    // -k rows down: k = -2 gives row 2, column 0.
    int64_t row0 = k < 0 ? -k : 0, col0 = k > 0 ? k : 0;
    if (v->ndim == 1) {
        // The offset needs that many more rows and columns: 3 items with k = 1 or k = -1 take a 4
        // by 4 matrix.
        int64_t side = v->shape[0] + (k < 0 ? -k : k);
        // The product is formed in double because it could overflow an integer, and the check
        // comes before side is narrowed for the shape.
        ulab_check_item_count((double)side * (double)side, v->dtype);
        ql_int_t shape[2] = {(ql_int_t)side, (ql_int_t)side};
        ulab_ndarray_t *a = ulab_ndarray_new(v->dtype, 2, shape);
        for (ql_int_t i = 0; i < v->shape[0]; i++) {
            // Both arrays have the same dtype, so the item's bytes are copied without conversion.
            // The source goes by its stride, since it may be a view with gaps or running
            // backwards.
            memcpy(ulab_ndarray_data(a) + (row0 + i) * a->strides[0] + (col0 + i) * a->strides[1],
                   ulab_ndarray_data(v) + i * v->strides[0], v->itemsize);
        }
        return QL_OBJ_FROM_PTR(a);
    }
    if (v->ndim != 2) {
        ql_raise_ValueError(QL_MSG(ulab_input_must_be_1d_or_2d));
    }
    ql_int_t n = 0;
    // Counts the steps down the diagonal until it leaves the matrix. For a 3 by 4 input with k = 2
    // it covers columns 2 and 3, so n is 2; a diagonal that starts outside gives 0 and an empty
    // result.
    while (row0 + n < v->shape[0] && col0 + n < v->shape[1]) {
        n++;
    }
    ulab_ndarray_t *a = ulab_ndarray_new_1d(v->dtype, (size_t)n);
    for (ql_int_t i = 0; i < n; i++) {
        memcpy(ulab_ndarray_data(a) + i * a->itemsize,
               ulab_ndarray_data(v) + (row0 + i) * v->strides[0] + (col0 + i) * v->strides[1], v->itemsize);
    }
    return QL_OBJ_FROM_PTR(a);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_diag_obj, 1, diag);

// Joins arrays along an existing axis in two passes. The first checks the shapes and adds up the
// size and dtype, so a mismatch raises before the result is allocated; the second copies the parts
// in.
static ql_obj_t concatenate(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_arrays, ARG_axis };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_arrays, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_axis, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_items_t items = ql_obj_get_items(args[ARG_arrays].u_obj);
    size_t n = items.size();
    if (n == 0) {
        ql_raise_ValueError(QL_MSG(ulab_need_at_least_one_array));
    }
    ulab_ndarray_t *first = ulab_ndarray_of(items[0]);
    if (first->ndim == 0) {
        ql_raise_ValueError(QL_MSG(ulab_zero_dimensional_cannot_be_joined));
    }
    size_t axis = ulab_axis_arg(QL_OBJ_NEW_SMALL_INT(args[ARG_axis].u_int), first->ndim);
    ql_int_t shape[ULAB_MAX_DIMS];
    memcpy(shape, first->shape, sizeof(shape));
    // The joined axis starts from zero because the loop below adds the first array's share too.
    // Shapes (2, 3) and (4, 3) on axis 0 add up to (6, 3).
    shape[axis] = 0;
    uint8_t dtype = first->dtype;
    for (size_t i = 0; i < n; i++) {
        ulab_ndarray_t *a = ulab_ndarray_of(items[i]);
        if (a->ndim != first->ndim) {
            ql_raise_ValueError(QL_MSG(ulab_shapes_do_not_match));
        }
        for (size_t d = 0; d < a->ndim; d++) {
            // The sizes must agree on every axis except the joined one.
            if (d != axis && a->shape[d] != first->shape[d]) {
                ql_raise_ValueError(QL_MSG(ulab_shapes_do_not_match));
            }
        }
        shape[axis] += a->shape[axis];
        // The dtype is promoted step by step over the inputs, so the result suits the whole list
        // and not just the first array.
        dtype = ulab_promote(dtype, a->dtype);
    }
    ulab_ndarray_t *r = ulab_ndarray_new(dtype, first->ndim, shape);
    ql_int_t at = 0;
    for (size_t i = 0; i < n; i++) {
        ulab_ndarray_t *a = ulab_ndarray_of(items[i]);
        // A window onto the result, cut down to the size of this input. It keeps the result's
        // strides, so when joining on a later axis its rows step over the space of the other
        // inputs.
        ulab_ndarray_t *part = ulab_ndarray_new_view(r);
        part->shape[axis] = a->shape[axis];
        // Moves the window past the parts already written. After a first input of 2 rows, at is 2
        // and the second one starts two row strides in.
        part->offset += at * r->strides[axis];
        // The length must follow the reduced shape, as the view was made with that of the whole
        // result.
        part->len = a->len;
        // The assignment converts the items when the input's dtype differs from the promoted one.
        ulab_assign(part, a);
        at += a->shape[axis];
    }
    return QL_OBJ_FROM_PTR(r);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_concatenate_obj, 1, concatenate);

// Describes memory that another object owns as a 1-D array, without copying it. Changes made
// through the buffer's object therefore show in the array.
static ql_obj_t frombuffer(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_buffer, ARG_dtype, ARG_count, ARG_offset };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_dtype, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_count, QL_ARG_INT, {.u_int = -1}},
        {QL_QSTR_offset, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(args[ARG_buffer].u_obj, &bufinfo, QL_BUFFER_READ);
    uint8_t dtype = ulab_dtype_arg(args[ARG_dtype].u_obj, ULAB_FLOAT);
    size_t itemsize = ulab_itemsize(dtype);
    ql_int_t offset = args[ARG_offset].u_int, count = args[ARG_count].u_int;
    // The offset is in bytes and may equal the buffer's length, which leaves nothing to read. The
    // sign is tested first because the cast would turn a negative value into a huge one.
    if (offset < 0 || (size_t)offset > bufinfo.len) {
        ql_raise_ValueError(QL_MSG(ulab_offset_out_of_range));
    }
    size_t avail = bufinfo.len - (size_t)offset;
    size_t n;
    if (count < 0) {
        // Without a count the rest of the buffer is taken and must divide evenly. For two-byte
        // items, 10 bytes with an offset of 2 leave 8 and so 4 items; an offset of 1 leaves 9 and
        // raises.
        if (avail % itemsize != 0) {
            ql_raise_ValueError(QL_MSG(ulab_buffer_not_multiple_of_itemsize));
        }
        n = avail / itemsize;
    } else {
        if ((size_t)count * itemsize > avail) {
            ql_raise_ValueError(QL_MSG(ulab_buffer_smaller_than_requested));
        }
        n = (size_t)count;
    }
    // The object is filled in by hand because ulab_ndarray_new would make an array with storage of
    // its own.
    ulab_ndarray_t *a = ql_obj_malloc<ulab_ndarray_t>(&ulab_type_ndarray);
    a->dtype = dtype;
    a->ndim = 1;
    a->itemsize = (uint8_t)itemsize;
    a->len = (ql_uint_t)n;
    a->shape[0] = (ql_int_t)n;
    a->strides[0] = (ql_int_t)itemsize;
    // The origin stays at the start of the buffer, and the byte offset is kept apart from it.
    a->origin = static_cast<uint8_t *>(bufinfo.buf);
    a->offset = (ql_uint_t)offset;
    // The array keeps a reference to the object whose memory it uses.
    a->source = args[ARG_buffer].u_obj;
    ql_buffer_info_t writable;
    // Asks again for write access, this time without raising, and marks the array read-only if
    // that is refused. A bytes object gives a read-only array, a bytearray a writable one.
    if (!ql_get_buffer(args[ARG_buffer].u_obj, &writable, QL_BUFFER_WRITE)) {
        a->flags = ULAB_FLAG_READONLY;
    }
    return QL_OBJ_FROM_PTR(a);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_frombuffer_obj, 1, frombuffer);

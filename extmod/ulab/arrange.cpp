// Reordering and selecting items: sorts and their orders, rolls, flips,
// element-wise extremes and clipping, choice by a condition, and the
// positions of non-zero items.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "extmod/ulab/lines.h"
#include "extmod/ulab/ulab.h"
#include "py/argcheck.h"
#include "py/loopsort.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"

// NumPy's order: NaN after every number.
static bool sort_less(double a, double b) {
    // A plain a < b is false whenever NaN is involved, which would make NaN equal to every number
    // and leave the sort without a consistent order. The second clause puts a number before NaN:
    // (3, NaN) answers true, (NaN, 3) false, and two NaNs count as equal.
    return a < b || (!std::isnan(a) && std::isnan(b));
}

// Shared by sort, the in-place sort and argsort through sort_call. The default axis of -1 is the
// last one by NumPy's convention; None can be given instead.
static const ql_arg_t array_axis_args[] = {
    {QL_QSTR_a, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_axis, QL_ARG_OBJ, {.u_obj = QL_OBJ_NEW_SMALL_INT(-1)}},
};

// Sorts positions rather than values, so one routine serves both sort and argsort. For the line
// [3, 1, 2] the positions become [1, 2, 0]; they are returned as they are when order is set,
// otherwise they pick the values 1, 2, 3.
static ulab_ndarray_t *sorted(ql_obj_t obj, ql_obj_t axis, bool order) {
    ulab_lines_t lines;
    ulab_ndarray_t *a = ulab_lines_of(obj, axis, &lines);
    if (a->ndim == 0) {
        ql_raise_ValueError(QL_MSG(ulab_axis_out_of_bounds));
    }
    // The extra item here and in idx keeps the request above zero for an empty array.
    double *out = m_new<double>(lines.count * lines.len + 1);
    size_t *idx = m_new<size_t>(lines.len + 1);
    for (size_t i = 0; i < lines.count; i++) {
        double *x = lines.data + i * lines.len;
        for (size_t j = 0; j < lines.len; j++) {
            // The positions start afresh for every line, since the previous line left them
            // permuted.
            idx[j] = j;
        }
        // The sort is stable, so equal items, NaNs among them, keep their original order and
        // argsort gives the earlier position first.
        ql_stable_sort_turns(idx, lines.len, [x](size_t p, size_t q) { return sort_less(x[p], x[q]); });
        for (size_t j = 0; j < lines.len; j++) {
            out[i * lines.len + j] = order ? (double)idx[j] : x[idx[j]];
        }
    }
    // Positions come back as 16-bit unsigned items whatever the input held; sorted values go back
    // to the input's own dtype.
    return ulab_lines_result(&lines, order ? ULAB_UINT16 : a->dtype, out, lines.len);
}

// The array and axis of a sort call, sorted (or its order when order).
static ulab_ndarray_t *sort_call(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args, bool order) {
    ql_arg_val_t args[2];
    ql_arg_parse_all(n_args, pos_args, kw_args, 2, array_axis_args, args);
    return sorted(args[0].u_obj, args[1].u_obj, order);
}

static ql_obj_t sort(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    return QL_OBJ_FROM_PTR(sort_call(n_args, pos_args, kw_args, false));
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_sort_obj, 1, sort);

static ql_obj_t sort_inplace(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    ulab_ndarray_t *a = ulab_ndarray_of(pos_args[0]);
    // The sorted result is complete in storage of its own before the assignment starts, so no item
    // is overwritten while it is still to be read.
    ulab_assign(a, sort_call(n_args, pos_args, kw_args, false));
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_sort_inplace_obj, 1, sort_inplace);

static ql_obj_t argsort(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    return QL_OBJ_FROM_PTR(sort_call(n_args, pos_args, kw_args, true));
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_argsort_obj, 1, argsort);

// Moves the items of each line by shift places, those pushed off one end coming in at the other:
// [1, 2, 3, 4] with shift 1 gives [4, 1, 2, 3]. Without an axis the array is rolled as one long
// line and then gets its shape back.
static ql_obj_t roll(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_a, ARG_shift, ARG_axis };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_a, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_shift, QL_ARG_INT | QL_ARG_REQUIRED, {.u_int = 0}},
        {QL_QSTR_axis, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ulab_lines_t lines;
    ulab_ndarray_t *a = ulab_lines_of(args[ARG_a].u_obj, args[ARG_axis].u_obj, &lines);
    double *out = m_new<double>(lines.count * lines.len + 1);
    ql_int_t len = (ql_int_t)lines.len;
    // The test on len also protects the remainders below from a division by zero.
    for (size_t i = 0; i < lines.count && len > 0; i++) {
        // The C++ remainder takes the sign of the dividend, so a negative shift is brought into
        // 0..len-1 first: -1 with len 5 gives -1, then 4, and stays 4.
        ql_int_t shift = ((args[ARG_shift].u_int % len) + len) % len;
        for (ql_int_t j = 0; j < len; j++) {
            out[i * len + (j + shift) % len] = lines.data[i * len + j];
        }
    }
    ulab_ndarray_t *r = ulab_lines_result(&lines, a->dtype, out, lines.len);
    if (lines.flat) {
        // Rolled as one line, shaped back as the input.
        r->ndim = a->ndim;
        memcpy(r->shape, a->shape, sizeof(r->shape));
        // The result was laid out as one line, so its strides must be worked out again for the
        // restored shape. The item order does not change.
        ulab_ndarray_set_contiguous_strides(r);
    }
    return QL_OBJ_FROM_PTR(r);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_roll_obj, 2, roll);

// A view with the order of one axis (or every axis) reversed.
static ql_obj_t flip(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_m, ARG_axis };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_m, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_axis, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ulab_ndarray_t *a = ulab_ndarray_from_obj(args[ARG_m].u_obj, 0);
    ulab_ndarray_t *v = ulab_ndarray_new_view(a);
    bool all = args[ARG_axis].u_obj == ql_const_none;
    size_t axis = all ? 0 : ulab_axis_arg(args[ARG_axis].u_obj, a->ndim);
    for (size_t d = 0; d < a->ndim; d++) {
        // An empty axis is left alone: its last index would be -1 and would move the offset in
        // front of the data.
        if ((all || d == axis) && a->shape[d] > 0) {
            // The view starts at the axis's last item and steps backwards. With 4 items at stride
            // 8 the offset grows by 24 and the stride becomes -8. If the stride is already
            // negative, the unsigned addition wraps round and so moves the offset back, which
            // makes a second flip undo the first.
            v->offset += (ql_uint_t)((a->shape[d] - 1) * a->strides[d]);
            v->strides[d] = -a->strides[d];
        }
    }
    return QL_OBJ_FROM_PTR(v);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_flip_obj, 1, flip);

// Two operands as arrays, Python numbers typed as NumPy promotes them.
static void operands(ql_obj_t x_in, ql_obj_t y_in, ulab_ndarray_t **x, ulab_ndarray_t **y) {
    // A null from ulab_operand means the object still has to be converted. Both arrays must exist
    // before the scalar adjustment below, because each side is typed against the other, y against
    // the already adjusted x.
    ulab_ndarray_t *a = ulab_operand(x_in), *b = ulab_operand(y_in);
    a = a ? a : ulab_ndarray_from_obj(x_in, 0);
    b = b ? b : ulab_ndarray_from_obj(y_in, 0);
    *x = ulab_weak_scalar(x_in, a, b);
    *y = ulab_weak_scalar(y_in, b, *x);
}

// The element-wise larger (or smaller) of two operands, NaN winning.
static ulab_ndarray_t *extreme(ql_obj_t x_in, ql_obj_t y_in, bool max) {
    ulab_ndarray_t *x, *y;
    operands(x_in, y_in, &x, &y);
    ulab_view_t vx, vy;
    ql_int_t shape[ULAB_MAX_DIMS];
    // Works out the common shape and a view of each operand stretched to it, so the walk below
    // meets matching items in pairs.
    size_t ndim = ulab_broadcast(x, y, shape, &vx, &vy);
    uint8_t dtype = ulab_promote(x->dtype, y->dtype);
    ulab_ndarray_t *r = ulab_ndarray_new(dtype, ndim, shape);
    uint8_t *out = ulab_ndarray_data(r);
    uint8_t tx = x->dtype, ty = y->dtype;
    ulab_walk2(vx, vy, [&](uint8_t *px, uint8_t *py) {
        double a = ulab_load(tx, px), b = ulab_load(ty, py);
        // NaN needs its own test, since a comparison with it is false and would simply pick b: the
        // maximum of NaN and 2 would come out as 2.
        double v = std::isnan(a) || std::isnan(b) ? NAN : max ? (a > b ? a : b) : (a < b ? a : b);
        ulab_store(dtype, out, v);
        // The result is filled front to back, which relies on the walk visiting positions in the
        // order of r's contiguous storage.
        out += r->itemsize;
    });
    return r;
}

static ql_obj_t maximum(ql_obj_t x, ql_obj_t y) {
    return ulab_result(extreme(x, y, true));
}
QL_DEFINE_CONST_FUN_OBJ_2(ulab_maximum_obj, maximum);

static ql_obj_t minimum(ql_obj_t x, ql_obj_t y) {
    return ulab_result(extreme(x, y, false));
}
QL_DEFINE_CONST_FUN_OBJ_2(ulab_minimum_obj, minimum);

static ql_obj_t clip(ql_obj_t a, ql_obj_t lo, ql_obj_t hi) {
    // The upper limit is applied first and the lower one to that result. With limits 2 and 5, 7
    // becomes 5 and stays, while 1 passes the first step and becomes 2. Since lo comes last, it
    // decides where the limits cross.
    return ulab_result(extreme(QL_OBJ_FROM_PTR(extreme(a, hi, false)), lo, true));
}
QL_DEFINE_CONST_FUN_OBJ_3(ulab_clip_obj, clip);

// Picks from x where the condition is non-zero and from y elsewhere. The dtype is promoted from
// both, whichever items are taken, so it does not depend on the condition's values.
static ql_obj_t where(ql_obj_t cond_in, ql_obj_t x_in, ql_obj_t y_in) {
    ulab_ndarray_t *cond = ulab_ndarray_from_obj(cond_in, 0);
    ulab_ndarray_t *x, *y;
    operands(x_in, y_in, &x, &y);
    // The result's shape: the three shapes broadcast together.
    ulab_view_t v1, v2;
    ql_int_t shape[ULAB_MAX_DIMS];
    size_t ndim = ulab_broadcast(cond, x, shape, &v1, &v2);
    // Broadcasting takes two arrays at a time, so this one merely carries the shape of cond and x
    // into the second step; its items are not read.
    ulab_ndarray_t *both = ulab_ndarray_new(ULAB_BOOL, ndim, shape);
    ndim = ulab_broadcast(both, y, shape, &v1, &v2);
    uint8_t dtype = ulab_promote(x->dtype, y->dtype);
    ulab_ndarray_t *r = ulab_ndarray_new(dtype, ndim, shape);
    ulab_view_t vr, vc, vx, vy, unused;
    ulab_ndarray_view(r, &vr);
    // Each input is now broadcast against the final shape, giving views that can be indexed with
    // r's coordinates. The view of r itself is not needed again.
    ulab_broadcast(r, cond, shape, &unused, &vc);
    ulab_broadcast(r, x, shape, &unused, &vx);
    ulab_broadcast(r, y, shape, &unused, &vy);
    uint8_t tc = cond->dtype, tx = x->dtype, ty = y->dtype;
    // The walk handles two views at once, here the result and the condition. The matching item of
    // x or y is found from the position in the result.
    ulab_walk2(vr, vc, [&](uint8_t *pr, uint8_t *pc) {
        ptrdiff_t at = pr - vr.data;
        // The same position in x and y, from r's contiguous offset.
        size_t flat = (size_t)at / r->itemsize;
        // The last axis runs fastest. With trailing sizes 2 and 3, flat position 4 gives i3 = 4 %
        // 3 = 1 and i2 = 4 / 3 % 2 = 1.
        size_t i3 = flat % vr.shape[3], i2 = flat / vr.shape[3] % vr.shape[2];
        size_t i1 = flat / vr.shape[3] / vr.shape[2] % vr.shape[1];
        size_t i0 = flat / vr.shape[3] / vr.shape[2] / vr.shape[1];
        bool take_x = ulab_load(tc, pc) != 0;
        const ulab_view_t &v = take_x ? vx : vy;
        uint8_t *p = v.data + i0 * v.strides[0] + i1 * v.strides[1] + i2 * v.strides[2] + i3 * v.strides[3];
        // The item is read with the dtype of the array it came from and stored as the promoted
        // one.
        ulab_store(dtype, pr, ulab_load(take_x ? tx : ty, p));
    });
    return ulab_result(r);
}
QL_DEFINE_CONST_FUN_OBJ_3(ulab_where_obj, where);

// Answers a tuple with one index array per axis; the n-th items of these arrays together are the
// coordinates of the n-th non-zero item. The first walk counts, so that the arrays can be made at
// their exact size, and the second fills them. NaN counts as non-zero.
static ql_obj_t nonzero(ql_obj_t a_in) {
    ulab_ndarray_t *a = ulab_ndarray_from_obj(a_in, 0);
    if (a->ndim == 0) {
        ql_raise_ValueError(QL_MSG(ulab_input_must_be_1d_or_2d));
    }
    ulab_view_t v;
    ulab_ndarray_view(a, &v);
    size_t count = 0;
    uint8_t dt = a->dtype;
    ulab_walk(v, [&](uint8_t *p) { count += ulab_load(dt, p) != 0; });
    ql_obj_t result[ULAB_MAX_DIMS];
    uint8_t *outs[ULAB_MAX_DIMS];
    for (size_t d = 0; d < a->ndim; d++) {
        ulab_ndarray_t *r = ulab_ndarray_new_1d(ULAB_UINT16, count);
        result[d] = QL_OBJ_FROM_PTR(r);
        outs[d] = ulab_ndarray_data(r);
    }
    size_t n = 0, flat = 0;
    ulab_walk(v, [&](uint8_t *p) {
        if (ulab_load(dt, p) != 0) {
            // Splits the running position into coordinates, last axis first. In shape (2, 3),
            // position 5 gives 5 % 3 = 2, then 1 % 2 = 1, so the item is at (1, 2).
            size_t rest = flat;
            for (int d = a->ndim - 1; d >= 0; d--) {
                // The addresses are in bytes, and an index item takes two.
                ulab_store_int(ULAB_UINT16, outs[d] + 2 * n, (int64_t)(rest % (size_t)a->shape[d]));
                rest /= (size_t)a->shape[d];
            }
            n++;
        }
        // Counts every item, zero or not, because the coordinates come from it.
        flat++;
    });
    return ql_obj_new_tuple(a->ndim, result);
}
QL_DEFINE_CONST_FUN_OBJ_1(ulab_nonzero_obj, nonzero);

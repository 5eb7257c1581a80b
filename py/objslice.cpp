// Slice objects: construction, attributes, printing and the resolution of a
// slice against a sequence length.
#include "py/objslice.h"

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/translate.h"

static void slice_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    (void)kind;
    ql_obj_slice_t *o = ql_obj_to_ptr<ql_obj_slice_t>(o_in);
    ql_print_str(print, "slice(");
    ql_obj_print_helper(print, o->start, PRINT_REPR);
    ql_print_str(print, ", ");
    ql_obj_print_helper(print, o->stop, PRINT_REPR);
    ql_print_str(print, ", ");
    ql_obj_print_helper(print, o->step, PRINT_REPR);
    ql_print_str(print, ")");
}

// slice(stop), slice(start, stop) or slice(start, stop, step); the
// arguments are kept as given.
static ql_obj_t slice_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 3, false));
    if (n_args == 1) {
        return ql_obj_new_slice(ql_const_none, args[0], ql_const_none);
    }
    return ql_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : ql_const_none);
}

// No unary operator is handled, so a slice is unhashable.
static ql_obj_t slice_unary_op(ql_unary_op_t op, ql_obj_t o_in) {
    (void)op;
    (void)o_in;
    return QL_OBJ_NULL;
}

// slice.indices(length): the resolved start, stop and step.
static ql_obj_t slice_indices(ql_obj_t self_in, ql_obj_t length_in) {
    ql_bound_slice_t bound;
    ql_obj_slice_indices(self_in, ql_obj_get_int(length_in), &bound);
    ql_obj_t items[3] = {ql_obj_new_int(bound.start), ql_obj_new_int(bound.stop), ql_obj_new_int(bound.step)};
    return ql_obj_new_tuple(3, items);
}
static QL_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

// Read-only attributes; stores and deletes are left to fail in the runtime.
static void slice_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_NULL) {
        return;
    }
    ql_obj_slice_t *self = ql_obj_to_ptr<ql_obj_slice_t>(self_in);
    if (attr == QL_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == QL_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == QL_QSTR_step) {
        dest[0] = self->step;
    } else if (attr == QL_QSTR_indices) {
        dest[0] = QL_OBJ_FROM_PTR(&slice_indices_obj);
        dest[1] = self_in;
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_slice, QL_QSTR_slice, QL_TYPE_FLAG_NONE, make_new, slice_make_new, print,
                         slice_print, unary_op, slice_unary_op, attr, slice_attr);

ql_obj_t ql_obj_new_slice(ql_obj_t start, ql_obj_t stop, ql_obj_t step) {
    ql_obj_slice_t *o = ql_obj_malloc<ql_obj_slice_t>(&ql_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return QL_OBJ_FROM_PTR(o);
}

void ql_obj_slice_get_ints(ql_obj_t self_in, ql_slice_ints_t *ints) {
    ql_obj_slice_t *self = ql_obj_to_ptr<ql_obj_slice_t>(self_in);
    ints->step = self->step == ql_const_none ? 1 : ql_obj_get_int(self->step);
    if (ints->step == 0) {
        ql_raise_ValueError_varg(QL_MSG(step_cannot_be_zero), (qstr)QL_QSTR_slice);
    }
    ints->has_start = self->start != ql_const_none;
    ints->start = ints->has_start ? ql_obj_get_int(self->start) : 0;
    ints->has_stop = self->stop != ql_const_none;
    ints->stop = ints->has_stop ? ql_obj_get_int(self->stop) : 0;
}

// A given bound counts from the end when negative and is then clamped:
// to 0..length for a positive step, to -1..length-1 for a negative one.
static ql_int_t resolve_bound(ql_int_t v, ql_int_t length, ql_int_t low, ql_int_t high) {
    if (v < 0) {
        v += length;
    }
    return v < low ? low : (v > high ? high : v);
}

void ql_slice_resolve(const ql_slice_ints_t *ints, ql_int_t length, ql_bound_slice_t *result) {
    ql_int_t step = ints->step;
    ql_int_t low = step > 0 ? 0 : -1;
    ql_int_t high = step > 0 ? length : length - 1;
    result->start = ints->has_start ? resolve_bound(ints->start, length, low, high) : (step > 0 ? 0 : length - 1);
    result->stop = ints->has_stop ? resolve_bound(ints->stop, length, low, high) : (step > 0 ? length : -1);
    result->step = step;
}

void ql_obj_slice_indices(ql_obj_t self_in, ql_int_t length, ql_bound_slice_t *result) {
    ql_slice_ints_t ints;
    ql_obj_slice_get_ints(self_in, &ints);
    ql_slice_resolve(&ints, length, result);
}

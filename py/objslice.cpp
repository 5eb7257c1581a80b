// Slice objects: the record, construction and resolution against a length.
// (The slice constructor, attributes and indices method come with the range,
// slice and sequence helpers.)
#include "py/objslice.h"

#include "py/qlprint.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

static void slice_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    ql_obj_slice_t *o = ql_obj_to_ptr<ql_obj_slice_t>(o_in);
    ql_print_str(print, "slice(");
    ql_obj_print_helper(print, o->start, PRINT_REPR);
    ql_print_str(print, ", ");
    ql_obj_print_helper(print, o->stop, PRINT_REPR);
    ql_print_str(print, ", ");
    ql_obj_print_helper(print, o->step, PRINT_REPR);
    ql_print_str(print, ")");
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_slice, QL_QSTR_slice, QL_TYPE_FLAG_NONE, print, slice_print);

ql_obj_t ql_obj_new_slice(ql_obj_t start, ql_obj_t stop, ql_obj_t step) {
    ql_obj_slice_t *o = ql_obj_malloc<ql_obj_slice_t>(&ql_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return QL_OBJ_FROM_PTR(o);
}

void ql_obj_slice_indices(ql_obj_t self_in, ql_int_t length, ql_bound_slice_t *result) {
    ql_obj_slice_t *self = ql_obj_to_ptr<ql_obj_slice_t>(self_in);
    ql_int_t step = self->step == ql_const_none ? 1 : ql_obj_get_int(self->step);
    if (step == 0) {
        ql_raise_ValueError_varg(QL_MSG(step_cannot_be_zero), (qstr)QL_QSTR_slice);
    }
    ql_int_t start, stop;
    if (step > 0) {
        start = 0;
        stop = length;
        if (self->start != ql_const_none) {
            start = ql_obj_get_int(self->start);
            if (start < 0) {
                start += length;
            }
            start = start < 0 ? 0 : (start > length ? length : start);
        }
        if (self->stop != ql_const_none) {
            stop = ql_obj_get_int(self->stop);
            if (stop < 0) {
                stop += length;
            }
            stop = stop < 0 ? 0 : (stop > length ? length : stop);
        }
    } else {
        start = length - 1;
        stop = -1;
        if (self->start != ql_const_none) {
            start = ql_obj_get_int(self->start);
            if (start < 0) {
                start += length;
            }
            start = start < 0 ? -1 : (start >= length ? length - 1 : start);
        }
        if (self->stop != ql_const_none) {
            stop = ql_obj_get_int(self->stop);
            if (stop < 0) {
                stop += length;
            }
            stop = stop < 0 ? -1 : (stop >= length ? length - 1 : stop);
        }
    }
    result->start = start;
    result->stop = stop;
    result->step = step;
}

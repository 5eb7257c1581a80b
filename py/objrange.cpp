// range objects and their iterator.  Start, stop and step are machine
// words; lengths, positions and slices are computed in 64 bits, so no step
// arithmetic wraps or divides by zero: a result the words cannot hold raises
// OverflowError.
#include <cassert>

#include "py/objint.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/runtime.h"
#include "py/translate.h"

// Holds an arithmetic progression as start, stop and step, and works out items, length and slices
// from them on demand. range_make_new refuses a zero step, on which range_len's division relies.
// range_len is the base for truth, len(), indexing and slicing; a slice is a new range, with each
// field narrowed by to_machine_int. Iteration does not use the length: range_getiter copies the
// three words into the caller's buffer and range_it_iternext advances that copy.
struct ql_obj_range_t {
    ql_obj_base_t base;
    ql_int_t start;
    ql_int_t stop;
    ql_int_t step;
};

// Built in the caller's four-word buffer.
struct ql_obj_range_it_t {
    ql_obj_base_t base;
    ql_int_t cur;
    ql_int_t stop;
    ql_int_t step;
};
// range_getiter writes the iterator over the caller's buffer, so a larger struct would overrun it.
static_assert(sizeof(ql_obj_range_it_t) <= sizeof(ql_obj_iter_buf_t));


// --- iterator -----------------------------------------------------------------------

static ql_obj_t range_it_iternext(ql_obj_t o_in) {
    ql_obj_range_it_t *o = ql_obj_to_ptr<ql_obj_range_it_t>(o_in);
    // The sign of the step picks the comparison: from 5 to 0 by -2 gives 5, 3 and 1, then cur is
    // -1 and the test fails.
    if ((o->step > 0 && o->cur < o->stop) || (o->step < 0 && o->cur > o->stop)) {
        ql_obj_t value = QL_SMALL_INT_FITS(o->cur) ? QL_OBJ_NEW_SMALL_INT(o->cur) : ql_obj_new_int(o->cur);
        // A step past the end of the machine word would wrap back into the
        // range: the iteration ends instead.
        if (__builtin_add_overflow(o->cur, o->step, &o->cur)) {
            // cur equal to stop fails both comparisons, so later calls keep returning null.
            o->cur = o->stop;
        }
        return value;
    }
    return QL_OBJ_NULL;
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_range_it, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iter, range_it_iternext);

static ql_obj_t range_getiter(ql_obj_t o_in, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_range_t *o = ql_obj_to_ptr<ql_obj_range_t>(o_in);
    // No heap object is made: the iterator lives only as long as iter_buf, and it keeps no pointer
    // to the range.
    ql_obj_range_it_t *it = reinterpret_cast<ql_obj_range_it_t *>(iter_buf);
    it->base.type = &ql_type_range_it;
    it->cur = o->start;
    it->stop = o->stop;
    it->step = o->step;
    return QL_OBJ_FROM_PTR(it);
}

// --- range ---------------------------------------------------------------------------

static void range_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    (void)kind;
    ql_obj_range_t *self = ql_obj_to_ptr<ql_obj_range_t>(self_in);
    ql_printf(print, "range(%d, %d", (int)self->start, (int)self->stop);
    if (self->step == 1) {
        ql_print_str(print, ")");
    } else {
        ql_printf(print, ", %d)", (int)self->step);
    }
}

static ql_obj_t range_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 3, false));
    ql_int_t start = 0;
    ql_int_t stop;
    ql_int_t step = 1;
    if (n_args == 1) {
        stop = ql_obj_get_int(args[0]);
    } else {
        start = ql_obj_get_int(args[0]);
        stop = ql_obj_get_int(args[1]);
        if (n_args == 3) {
            step = ql_obj_get_int(args[2]);
            if (step == 0) {
                ql_raise_ValueError_varg(QL_MSG(step_cannot_be_zero), (qstr)QL_QSTR_range);
            }
        }
    }
    ql_obj_range_t *o = ql_obj_malloc<ql_obj_range_t>(type);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return QL_OBJ_FROM_PTR(o);
}

// The number of items, 0 or more.
static int64_t range_len(const ql_obj_range_t *self) {
    assert(self->step != 0);
    // Together with the next two lines this rounds the division up. range(0, 10, 3) gives 10 + 3 -
    // 1 = 12 and 12 / 3 = 4 items; range(10, 0, -3) gives -10 - 3 + 1 = -12 and -12 / -3 = 4. A
    // stop on the wrong side, as in range(5, 0), gives -5, which becomes 0.
    int64_t len = (int64_t)self->stop - self->start + self->step;
    len += self->step > 0 ? -1 : 1;
    len /= self->step;
    return len < 0 ? 0 : len;
}

QL_NORETURN static void raise_range_too_large(void) {
    ql_raise_msg(&ql_type_OverflowError, QL_MSG(range_too_large));
}

static ql_int_t to_machine_int(int64_t value) {
    if (value < QL_INT_MIN || value > QL_INT_MAX) {
        raise_range_too_large();
    }
    return (ql_int_t)value;
}

static ql_obj_t range_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ql_obj_range_t *self = ql_obj_to_ptr<ql_obj_range_t>(self_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            // Truth needs no small int, so a range too long for len() can still be tested.
            return ql_obj_new_bool(range_len(self) > 0);
        case QL_UNARY_OP_LEN: {
            // Lengths are handed out as small ints.
            int64_t len = range_len(self);
            if (len > QL_SMALL_INT_MAX) {
                raise_range_too_large();
            }
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)len);
        }
        default:
            return QL_OBJ_NULL;
    }
}

static ql_obj_t range_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value) {
    if (value != QL_OBJ_SENTINEL) {
        return QL_OBJ_NULL;
    }
    ql_obj_range_t *self = ql_obj_to_ptr<ql_obj_range_t>(self_in);
    int64_t len = range_len(self);
    if (ql_obj_is_type(index, &ql_type_slice)) {
        // The slice helper is given the length as a machine word, so it must fit before the cast
        // below.
        if (len > QL_INT_MAX) {
            raise_range_too_large();
        }
        ql_bound_slice_t bound;
        ql_obj_slice_indices(index, (ql_int_t)len, &bound);
        ql_obj_range_t *o = ql_obj_malloc<ql_obj_range_t>(&ql_type_range);
        // Bounds are item positions, scaled by the step: range(0, 10, 2)[1:4] becomes start 2,
        // stop 8, step 2. The stop comes from a position too, so range(0, 10, 3)[:] has stop 12,
        // and it may overflow even when the items themselves fit.
        o->start = to_machine_int(self->start + (int64_t)bound.start * self->step);
        o->stop = to_machine_int(self->start + (int64_t)bound.stop * self->step);
        o->step = to_machine_int((int64_t)bound.step * self->step);
        return QL_OBJ_FROM_PTR(o);
    }
    // The index rules of the runtime's ql_get_index, over a length that
    // may exceed the machine word.
    ql_int_t i;
    if (!ql_obj_get_int_maybe(index, &i)) {
        ql_raise_TypeError_varg(QL_MSG(indices_must_be_integers), (qstr)QL_QSTR_range, ql_obj_get_type_str(index));
    }
    // With length 4, index -1 becomes 3, while -5 becomes -1 and is refused below.
    int64_t pos = i < 0 ? i + len : i;
    if (pos < 0 || pos >= len) {
        ql_raise_IndexError_varg(QL_MSG(index_out_of_range), (qstr)QL_QSTR_index);
    }
    // pos is below len, so the item lies between start and stop and the cast loses nothing.
    return ql_obj_new_int((ql_int_t)(self->start + pos * self->step));
}

// Read-only attributes; stores and deletes are left to fail in the runtime.
static void range_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_NULL) {
        return;
    }
    ql_obj_range_t *self = ql_obj_to_ptr<ql_obj_range_t>(self_in);
    if (attr == QL_QSTR_start) {
        dest[0] = ql_obj_new_int(self->start);
    } else if (attr == QL_QSTR_stop) {
        dest[0] = ql_obj_new_int(self->stop);
    } else if (attr == QL_QSTR_step) {
        dest[0] = ql_obj_new_int(self->step);
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_range, QL_QSTR_range, QL_TYPE_FLAG_NONE, make_new, range_make_new, print,
                         range_print, unary_op, range_unary_op, attr, range_attr, subscr, range_subscr, iter,
                         range_getiter);

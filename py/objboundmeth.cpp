// Bound methods: a function and the object it was loaded from, which the
// call puts in front of the arguments.
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/runtime.h"

// The array lives on the frame stack.  When the call raises, the block is
// released by the handler that catches, which restores the frame-stack top.
ql_obj_t ql_call_method_self_n_kw(ql_obj_t meth, ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    size_t n_words = m_checked_size(n_kw, 2, m_checked_size(1, n_args, 1));
    ql_obj_t *call_args = static_cast<ql_obj_t *>(ql_pystack_alloc(m_checked_size(n_words, sizeof(ql_obj_t))));
    call_args[0] = self;
    if (n_words > 1) {
        memcpy(call_args + 1, args, (n_words - 1) * sizeof(ql_obj_t));
    }
    ql_obj_t result = ql_call_function_n_kw(meth, n_args + 1, n_kw, call_args);
    ql_pystack_free(call_args);
    return result;
}

static ql_obj_t bound_meth_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_obj_bound_meth_t *self = ql_obj_to_ptr<ql_obj_bound_meth_t>(self_in);
    return ql_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

// Two loads of one method from one object make two bound methods that are
// equal and hash alike.
static ql_obj_t bound_meth_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ql_obj_bound_meth_t *self = ql_obj_to_ptr<ql_obj_bound_meth_t>(self_in);
    if (op == QL_UNARY_OP_HASH) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)(self->self ^ self->meth));
    }
    return QL_OBJ_NULL;
}

static ql_obj_t bound_meth_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    if (op != QL_BINARY_OP_EQUAL || !ql_obj_is_type(rhs_in, &ql_type_bound_meth)) {
        return QL_OBJ_NULL;
    }
    ql_obj_bound_meth_t *lhs = ql_obj_to_ptr<ql_obj_bound_meth_t>(lhs_in);
    ql_obj_bound_meth_t *rhs = ql_obj_to_ptr<ql_obj_bound_meth_t>(rhs_in);
    return ql_obj_new_bool(lhs->self == rhs->self && lhs->meth == rhs->meth);
}

// Loads answer the method's attributes; stores and deletes are not handled.
static void bound_meth_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_NULL) {
        return;
    }
    ql_obj_bound_meth_t *self = ql_obj_to_ptr<ql_obj_bound_meth_t>(self_in);
    ql_load_method_maybe(self->meth, attr, dest);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_bound_meth, QL_QSTR_bound_method, QL_TYPE_FLAG_NONE, call, bound_meth_call,
                         unary_op, bound_meth_unary_op, binary_op, bound_meth_binary_op, attr, bound_meth_attr);

ql_obj_t ql_obj_new_bound_meth(ql_obj_t meth, ql_obj_t self) {
    ql_obj_bound_meth_t *o = ql_obj_malloc<ql_obj_bound_meth_t>(&ql_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return QL_OBJ_FROM_PTR(o);
}

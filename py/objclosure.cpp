// Closures: a function with the cells it closed over, which reach the wrapped
// function as its first positional arguments.
#include <cstring>

#include "py/misc.h"
#include "py/objfun.h"
#include "py/runtime.h"

// Few arguments (five words in all) go through the machine stack; more take
// a heap array, freed after the call.
static ql_obj_t closure_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_obj_closure_t *self = ql_obj_to_ptr<ql_obj_closure_t>(self_in);
    size_t n_closed = self->n_closed;
    size_t n_words = m_checked_size(n_kw, 2, m_checked_size(1, n_closed, n_args));
    ql_obj_t stack_args[5];
    ql_obj_t *call_args = stack_args;
    if (n_words > QL_ARRAY_SIZE(stack_args)) {
        call_args = m_new<ql_obj_t>(n_words);
    }
    memcpy(call_args, self->closed, n_closed * sizeof(ql_obj_t));
    if (n_words > n_closed) {
        memcpy(call_args + n_closed, args, (n_words - n_closed) * sizeof(ql_obj_t));
    }
    ql_obj_t result = ql_call_function_n_kw(self->fun, n_closed + n_args, n_kw, call_args);
    if (call_args != stack_args) {
        m_del(call_args);
    }
    return result;
}

// Loads answer the wrapped function's attributes (__name__, __globals__);
// stores and deletes are not handled.
void ql_obj_closure_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_NULL) {
        return;
    }
    ql_obj_closure_t *self = ql_obj_to_ptr<ql_obj_closure_t>(self_in);
    ql_load_method_maybe(self->fun, attr, dest);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_closure, QL_QSTR_closure, QL_TYPE_FLAG_BIND_SELF, call, closure_call, attr,
                         ql_obj_closure_attr);

ql_obj_t ql_obj_new_closure(ql_obj_t fun, size_t n_closed, const ql_obj_t *closed) {
    ql_obj_closure_t *o = ql_obj_malloc<ql_obj_closure_t>(&ql_type_closure, m_checked_size(n_closed, sizeof(ql_obj_t)));
    o->fun = fun;
    o->n_closed = (ql_uint_t)n_closed;
    if (n_closed > 0) {
        memcpy(o->closed, closed, n_closed * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(o);
}

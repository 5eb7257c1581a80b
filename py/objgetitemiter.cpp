// The iterator over an object that has __getitem__ but no iterator of its
// own: it calls __getitem__ with 0, 1, 2, ... until IndexError or
// StopIteration.
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objiter.h"
#include "py/runtime.h"

// Built in the caller's four-word buffer: the __getitem__ method, the
// object, and the next index as a small int.
struct ql_obj_getitem_iter_t {
    ql_obj_base_t base;
    ql_obj_t args[3];
};
static_assert(sizeof(ql_obj_getitem_iter_t) == sizeof(ql_obj_iter_buf_t));

// Only exactly IndexError or StopIteration ends the iteration; any other
// exception, subclasses of those two included, passes on.
static ql_obj_t it_iternext(ql_obj_t self_in) {
    ql_obj_getitem_iter_t *self = ql_obj_to_ptr<ql_obj_getitem_iter_t>(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t value = ql_call_method_n_kw(1, 0, self->args);
        self->args[2] = QL_OBJ_NEW_SMALL_INT(QL_OBJ_SMALL_INT_VALUE(self->args[2]) + 1);
        nlr_pop();
        return value;
    }
    const ql_obj_type_t *type = ql_obj_get_type(nlr.ret_val);
    if (type == &ql_type_IndexError || type == &ql_type_StopIteration) {
        return QL_OBJ_NULL;
    }
    nlr_jump(nlr.ret_val);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_it, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iter, it_iternext);

ql_obj_t ql_obj_new_getitem_iter(ql_obj_t *args, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_getitem_iter_t *o = reinterpret_cast<ql_obj_getitem_iter_t *>(iter_buf);
    o->base.type = &ql_type_it;
    o->args[0] = args[0];
    o->args[1] = args[1];
    o->args[2] = QL_OBJ_NEW_SMALL_INT(0);
    return QL_OBJ_FROM_PTR(o);
}

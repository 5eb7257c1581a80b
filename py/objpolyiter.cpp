// Polymorphic iterators: one type whose next function travels in the object.
#include "py/obj.h"

static ql_obj_t polymorph_it_iternext(ql_obj_t self_in) {
    ql_obj_polymorph_iter_t *self = ql_obj_to_ptr<ql_obj_polymorph_iter_t>(self_in);
    return self->iternext.get()(self_in);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_polymorph_iter, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iter,
                         polymorph_it_iternext);

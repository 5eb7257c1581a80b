// Polymorphic iterators: one type whose next function travels in the object,
// so the iterators of lists, tuples, strings, sets and directory listings
// share it.
#include "py/objpolyiter.h"

#include "py/objdict.h"
#include "py/objfun.h"

static ql_obj_t polymorph_it_iternext(ql_obj_t self_in) {
    ql_obj_polymorph_iter_t *self = ql_obj_to_ptr<ql_obj_polymorph_iter_t>(self_in);
    return self->iternext.get()(self_in);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_polymorph_iter, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iter,
                         polymorph_it_iternext);

ql_obj_t ql_obj_polymorph_iter_del(ql_obj_t self_in) {
    ql_obj_polymorph_iter_with_finaliser_t *self = ql_obj_to_ptr<ql_obj_polymorph_iter_with_finaliser_t>(self_in);
    return self->finaliser.get()(self_in);
}
static QL_DEFINE_CONST_FUN_OBJ_1(ql_obj_polymorph_iter_del_obj, ql_obj_polymorph_iter_del);

static const ql_rom_map_elem_t ql_obj_polymorph_iter_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&ql_obj_polymorph_iter_del_obj)},
};
static QL_DEFINE_CONST_DICT(ql_obj_polymorph_iter_locals_dict, ql_obj_polymorph_iter_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_polymorph_iter_with_finaliser, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iter,
                         polymorph_it_iternext, locals_dict, &ql_obj_polymorph_iter_locals_dict);

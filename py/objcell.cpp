// Cells: a variable shared between a function and the functions nested in
// it.  The interpreter reads and writes the value directly.
#include "py/objfun.h"

QL_DEFINE_CONST_OBJ_TYPE(ql_type_cell, QL_QSTR_, QL_TYPE_FLAG_NONE);

ql_obj_t ql_obj_new_cell(ql_obj_t obj) {
    ql_obj_cell_t *o = ql_obj_malloc<ql_obj_cell_t>(&ql_type_cell);
    o->obj = obj;
    return QL_OBJ_FROM_PTR(o);
}

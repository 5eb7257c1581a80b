// The __future__ module: present so that `from __future__ import
// annotations` works; annotations are never evaluated anyway.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

static const ql_rom_map_elem_t ql_module___future___globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR___future__)},
    {QL_ROM_QSTR(QL_QSTR_annotations), ql_const_true},
};
static QL_DEFINE_CONST_DICT(ql_module___future___globals, ql_module___future___globals_table);

extern const ql_obj_module_t ql_module___future__;
const ql_obj_module_t ql_module___future__ = {{&ql_type_module},
                                              const_cast<ql_obj_dict_t *>(&ql_module___future___globals)};
QL_REGISTER_MODULE(QL_QSTR___future__, ql_module___future__);

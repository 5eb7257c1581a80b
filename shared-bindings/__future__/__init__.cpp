// The __future__ module: present so that `from __future__ import
// annotations` works; annotations are never evaluated anyway.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"

static const ql_rom_map_elem_t ql_module___future___globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR___future__)},
    {QL_ROM_QSTR(QL_QSTR_annotations), ql_const_true},
};
BK_DEFINE_MODULE(__future__, ql_module___future___globals_table);
QL_REGISTER_MODULE(QL_QSTR___future__, ql_module___future__);

// The collections module: deque, namedtuple and OrderedDict.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"

// Python attribute names lead to the type and function objects through one constant table, wrapped
// as a dict and then as a module object.
extern const ql_obj_type_t ql_type_deque;
// Listed in the extensible built-in module table.
extern const ql_obj_module_t ql_module_collections;

static const ql_rom_map_elem_t ql_module_collections_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_collections)},
    {QL_ROM_QSTR(QL_QSTR_deque), QL_ROM_PTR(&ql_type_deque)},
    {QL_ROM_QSTR(QL_QSTR_namedtuple), QL_ROM_PTR(&ql_namedtuple_obj)},
    {QL_ROM_QSTR(QL_QSTR_OrderedDict), QL_ROM_PTR(&ql_type_ordereddict)},
};
static QL_DEFINE_CONST_DICT(ql_module_collections_globals, ql_module_collections_globals_table);

// The module's globals field takes a non-const pointer, hence the cast; the dict itself stays
// const, so nothing may write through it.
const ql_obj_module_t ql_module_collections = {{&ql_type_module},
                                               const_cast<ql_obj_dict_t *>(&ql_module_collections_globals)};
QL_REGISTER_MODULE(QL_QSTR_collections, ql_module_collections);

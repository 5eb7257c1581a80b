// The array module: the array type under its own name.
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objmodule.h"

// Listed in the extensible built-in module table.
extern const ql_obj_module_t ql_module_array;

static const ql_rom_map_elem_t ql_module_array_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_array)},
    {QL_ROM_QSTR(QL_QSTR_array), QL_ROM_PTR(&ql_type_array)},
};
static QL_DEFINE_CONST_DICT(ql_module_array_globals, ql_module_array_globals_table);

const ql_obj_module_t ql_module_array = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&ql_module_array_globals)};
QL_REGISTER_MODULE(QL_QSTR_array, ql_module_array);

// The touchio module: TouchIn.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/touchio/TouchIn.h"

static const ql_rom_map_elem_t touchio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_touchio)},
    {QL_ROM_QSTR(QL_QSTR_TouchIn), QL_ROM_PTR(&touchio_touchin_type)},
};
static QL_DEFINE_CONST_DICT(touchio_module_globals, touchio_module_globals_table);

extern const ql_obj_module_t ql_module_touchio;
const ql_obj_module_t ql_module_touchio = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&touchio_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_touchio, ql_module_touchio);

// The nvm module: only the ByteArray type; the object is microcontroller.nvm.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/nvm/ByteArray.h"

static const ql_rom_map_elem_t nvm_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_nvm)},
    {QL_ROM_QSTR(QL_QSTR_ByteArray), QL_ROM_PTR(&nvm_bytearray_type)},
};
static QL_DEFINE_CONST_DICT(nvm_module_globals, nvm_module_globals_table);

extern const ql_obj_module_t ql_module_nvm;
const ql_obj_module_t ql_module_nvm = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&nvm_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_nvm, ql_module_nvm);

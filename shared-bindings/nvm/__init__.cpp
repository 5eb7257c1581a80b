// The nvm module: only the ByteArray type; the object is microcontroller.nvm.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/nvm/ByteArray.h"
#include "shared-bindings/util/kit.h"

static const ql_rom_map_elem_t nvm_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_nvm)},
    {QL_ROM_QSTR(QL_QSTR_ByteArray), QL_ROM_PTR(&nvm_bytearray_type)},
};
BK_DEFINE_MODULE(nvm, nvm_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_nvm, ql_module_nvm);

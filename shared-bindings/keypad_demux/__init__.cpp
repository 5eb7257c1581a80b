// The keypad_demux module: DemuxKeyMatrix, on the keypad module's engine.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/keypad_demux/DemuxKeyMatrix.h"

static const ql_rom_map_elem_t keypad_demux_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_keypad_demux)},
    {QL_ROM_QSTR(QL_QSTR_DemuxKeyMatrix), QL_ROM_PTR(&keypad_demux_demuxkeymatrix_type)},
};
static QL_DEFINE_CONST_DICT(keypad_demux_module_globals, keypad_demux_module_globals_table);

extern const ql_obj_module_t ql_module_keypad_demux;
const ql_obj_module_t ql_module_keypad_demux = {{&ql_type_module},
                                                const_cast<ql_obj_dict_t *>(&keypad_demux_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_keypad_demux, ql_module_keypad_demux);

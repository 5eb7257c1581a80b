// The keypad_demux module: DemuxKeyMatrix, on the keypad module's engine.
#include "shared-bindings/keypad_demux/DemuxKeyMatrix.h"
#include "shared-bindings/util/kit.h"

// Publishes the DemuxKeyMatrix type as the only class of the keypad_demux module and registers
// that module under its name.
static const ql_rom_map_elem_t keypad_demux_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_keypad_demux)},
    {QL_ROM_QSTR(QL_QSTR_DemuxKeyMatrix), QL_ROM_PTR(&keypad_demux_demuxkeymatrix_type)},
};
BK_DEFINE_MODULE(keypad_demux, keypad_demux_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_keypad_demux, ql_module_keypad_demux);

// The rotaryio module: IncrementalEncoder.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/rotaryio/IncrementalEncoder.h"
#include "shared-bindings/util/kit.h"

// Publishes the IncrementalEncoder type as the one public name of the rotaryio module, through a
// constant globals table registered under that name.
static const ql_rom_map_elem_t rotaryio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_rotaryio)},
    {QL_ROM_QSTR(QL_QSTR_IncrementalEncoder), QL_ROM_PTR(&rotaryio_incrementalencoder_type)},
};
BK_DEFINE_MODULE(rotaryio, rotaryio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_rotaryio, ql_module_rotaryio);

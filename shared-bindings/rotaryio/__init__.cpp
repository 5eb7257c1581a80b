// The rotaryio module: IncrementalEncoder.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

static const ql_rom_map_elem_t rotaryio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_rotaryio)},
    {QL_ROM_QSTR(QL_QSTR_IncrementalEncoder), QL_ROM_PTR(&rotaryio_incrementalencoder_type)},
};
static QL_DEFINE_CONST_DICT(rotaryio_module_globals, rotaryio_module_globals_table);

extern const ql_obj_module_t ql_module_rotaryio;
const ql_obj_module_t ql_module_rotaryio = {{&ql_type_module},
                                            const_cast<ql_obj_dict_t *>(&rotaryio_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_rotaryio, ql_module_rotaryio);

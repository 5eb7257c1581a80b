// The analogio module: AnalogIn and AnalogOut.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/analogio/AnalogIn.h"

static const ql_rom_map_elem_t analogio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_analogio)},
    {QL_ROM_QSTR(QL_QSTR_AnalogIn), QL_ROM_PTR(&analogio_analogin_type)},
    {QL_ROM_QSTR(QL_QSTR_AnalogOut), QL_ROM_PTR(&analogio_analogout_type)},
};
static QL_DEFINE_CONST_DICT(analogio_module_globals, analogio_module_globals_table);

extern const ql_obj_module_t ql_module_analogio;
const ql_obj_module_t ql_module_analogio = {{&ql_type_module},
                                            const_cast<ql_obj_dict_t *>(&analogio_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_analogio, ql_module_analogio);

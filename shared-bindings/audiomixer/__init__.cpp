// The audiomixer module: Mixer (its voices are reached through Mixer.voice).
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/audiomixer/Mixer.h"

static const ql_rom_map_elem_t audiomixer_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_audiomixer)},
    {QL_ROM_QSTR(QL_QSTR_Mixer), QL_ROM_PTR(&audiomixer_mixer_type)},
};
static QL_DEFINE_CONST_DICT(audiomixer_module_globals, audiomixer_module_globals_table);

extern const ql_obj_module_t audiomixer_module;
const ql_obj_module_t audiomixer_module = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&audiomixer_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_audiomixer, audiomixer_module);

// The audiomixer module: Mixer (its voices are reached through Mixer.voice).
#include "shared-bindings/audiomixer/Mixer.h"
#include "shared-bindings/util/kit.h"

static const ql_rom_map_elem_t audiomixer_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_audiomixer)},
    {QL_ROM_QSTR(QL_QSTR_Mixer), QL_ROM_PTR(&audiomixer_mixer_type)},
};
BK_DEFINE_MODULE(audiomixer, audiomixer_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_audiomixer, ql_module_audiomixer);

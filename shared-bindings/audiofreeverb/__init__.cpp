// The audiofreeverb module: the Freeverb reverb on the shared effect frame.
#include "shared-bindings/audiofreeverb/Freeverb.h"
#include "shared-bindings/util/kit.h"

static const ql_rom_map_elem_t audiofreeverb_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_audiofreeverb)},
    {QL_ROM_QSTR(QL_QSTR_Freeverb), QL_ROM_PTR(&audiofreeverb_freeverb_type)},
};
BK_DEFINE_MODULE(audiofreeverb, audiofreeverb_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_audiofreeverb, ql_module_audiofreeverb);

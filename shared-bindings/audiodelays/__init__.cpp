// The audiodelays module: delay-line effects on the shared effect frame.
#include "shared-bindings/audiodelays/Chorus.h"
#include "shared-bindings/audiodelays/Echo.h"
#include "shared-bindings/audiodelays/Flanger.h"
#include "shared-bindings/audiodelays/MultiTapDelay.h"
#include "shared-bindings/audiodelays/PitchShift.h"
#include "shared-bindings/util/kit.h"

// Builds the audiodelays module: a constant table maps the public names to the effect types
// defined in their own bindings, and the two macros after it define the module and register it
// under its name. A new effect needs its header included and a row here before scripts can reach
// it.
static const ql_rom_map_elem_t audiodelays_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_audiodelays)},
    {QL_ROM_QSTR(QL_QSTR_Echo), QL_ROM_PTR(&audiodelays_echo_type)},
    {QL_ROM_QSTR(QL_QSTR_Chorus), QL_ROM_PTR(&audiodelays_chorus_type)},
    {QL_ROM_QSTR(QL_QSTR_Flanger), QL_ROM_PTR(&audiodelays_flanger_type)},
    {QL_ROM_QSTR(QL_QSTR_PitchShift), QL_ROM_PTR(&audiodelays_pitch_shift_type)},
    {QL_ROM_QSTR(QL_QSTR_GranularPitchShift), QL_ROM_PTR(&audiodelays_granular_pitch_shift_type)},
    {QL_ROM_QSTR(QL_QSTR_MultiTapDelay), QL_ROM_PTR(&audiodelays_multi_tap_delay_type)},
};
BK_DEFINE_MODULE(audiodelays, audiodelays_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_audiodelays, ql_module_audiodelays);

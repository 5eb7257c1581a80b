// The audiofilters module: Filter, Distortion with DistortionMode, and
// Phaser, effects on the shared effect frame.
#include "shared-bindings/audiofilters/Distortion.h"
#include "shared-bindings/audiofilters/Filter.h"
#include "shared-bindings/audiofilters/Phaser.h"
#include "shared-bindings/util/kit.h"

// Builds the table of names that Python code finds in the module and registers the module under
// its own name. The classes appear as pointers to type objects defined elsewhere.
static const ql_rom_map_elem_t audiofilters_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_audiofilters)},
    {QL_ROM_QSTR(QL_QSTR_Filter), QL_ROM_PTR(&audiofilters_filter_type)},
    {QL_ROM_QSTR(QL_QSTR_Distortion), QL_ROM_PTR(&audiofilters_distortion_type)},
    {QL_ROM_QSTR(QL_QSTR_DistortionMode), QL_ROM_PTR(&audiofilters_distortion_mode_type)},
    {QL_ROM_QSTR(QL_QSTR_Phaser), QL_ROM_PTR(&audiofilters_phaser_type)},
};
BK_DEFINE_MODULE(audiofilters, audiofilters_module_globals_table);
// The module object is named here as ql_module_ followed by the first argument of the macro above.
QL_REGISTER_MODULE(QL_QSTR_audiofilters, ql_module_audiofilters);

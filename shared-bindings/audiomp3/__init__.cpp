// The audiomp3 module: MP3Decoder.
#include "py/objmodule.h"
#include "shared-bindings/audiomp3/MP3Decoder.h"
#include "shared-bindings/util/kit.h"

// Builds the name table of the module, which offers the decoder class alone, and registers the
// module under the name audiomp3 at load time.
static const ql_rom_map_elem_t audiomp3_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_audiomp3)},
    {QL_ROM_QSTR(QL_QSTR_MP3Decoder), QL_ROM_PTR(&audiomp3_mp3file_type)},
};
BK_DEFINE_MODULE(audiomp3, audiomp3_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_audiomp3, ql_module_audiomp3);

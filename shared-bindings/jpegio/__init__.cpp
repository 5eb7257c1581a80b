// jpegio: decoding baseline JPEG images into Bitmaps (JpegDecoder).
#include "shared-bindings/jpegio/JpegDecoder.h"
#include "shared-bindings/util/kit.h"

// Publishes JpegDecoder as the module's single class; the table is wrapped into a module object
// and then registered under the name jpegio.
static const ql_rom_map_elem_t jpegio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_jpegio)},
    {QL_ROM_QSTR(QL_QSTR_JpegDecoder), QL_ROM_PTR(&jpegio_jpegdecoder_type)},
};

BK_DEFINE_MODULE(jpegio, jpegio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_jpegio, ql_module_jpegio);

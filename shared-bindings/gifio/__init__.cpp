// gifio: writing animated GIF files (GifWriter) and playing them from the
// drive into a Bitmap (OnDiskGif).
#include "shared-bindings/gifio/GifWriter.h"
#include "shared-bindings/gifio/OnDiskGif.h"
#include "shared-bindings/util/kit.h"

static const ql_rom_map_elem_t gifio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_gifio)},
    {QL_ROM_QSTR(QL_QSTR_GifWriter), QL_ROM_PTR(&gifio_gifwriter_type)},
    {QL_ROM_QSTR(QL_QSTR_OnDiskGif), QL_ROM_PTR(&gifio_ondiskgif_type)},
};

BK_DEFINE_MODULE(gifio, gifio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_gifio, ql_module_gifio);

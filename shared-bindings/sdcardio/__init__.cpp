// The sdcardio module: SD cards in SPI mode as block devices.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/sdcardio/SDCard.h"
#include "shared-bindings/util/kit.h"

static const ql_rom_map_elem_t sdcardio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_sdcardio)},
    {QL_ROM_QSTR(QL_QSTR_SDCard), QL_ROM_PTR(&sdcardio_SDCard_type)},
};
BK_DEFINE_MODULE(sdcardio, sdcardio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_sdcardio, ql_module_sdcardio);

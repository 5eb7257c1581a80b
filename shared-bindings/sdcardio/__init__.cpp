// The sdcardio module: SD cards in SPI mode as block devices.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/sdcardio/SDCard.h"

static const ql_rom_map_elem_t sdcardio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_sdcardio)},
    {QL_ROM_QSTR(QL_QSTR_SDCard), QL_ROM_PTR(&sdcardio_SDCard_type)},
};
static QL_DEFINE_CONST_DICT(sdcardio_module_globals, sdcardio_module_globals_table);

extern const ql_obj_module_t ql_module_sdcardio;
const ql_obj_module_t ql_module_sdcardio = {{&ql_type_module},
                                            const_cast<ql_obj_dict_t *>(&sdcardio_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_sdcardio, ql_module_sdcardio);

// The bitbangio module: I2C and SPI buses driven in software on any pins.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/bitbangio/I2C.h"
#include "shared-bindings/bitbangio/SPI.h"
#include "shared-bindings/util/kit.h"

static const ql_rom_map_elem_t bitbangio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_bitbangio)},
    {QL_ROM_QSTR(QL_QSTR_I2C), QL_ROM_PTR(&bitbangio_i2c_type)},
    {QL_ROM_QSTR(QL_QSTR_SPI), QL_ROM_PTR(&bitbangio_spi_type)},
};
BK_DEFINE_MODULE(bitbangio, bitbangio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_bitbangio, ql_module_bitbangio);

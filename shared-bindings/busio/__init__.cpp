// The busio module: the board's hardware I2C, SPI and UART buses.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"
#include "shared-bindings/util/kit.h"

// Makes the I2C, SPI and UART types reachable as attributes of one module. It holds no state or
// behaviour of its own; the table is constant and the registration below binds it to the name
// busio.
static const ql_rom_map_elem_t busio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_busio)},
    {QL_ROM_QSTR(QL_QSTR_I2C), QL_ROM_PTR(&busio_i2c_type)},
    {QL_ROM_QSTR(QL_QSTR_SPI), QL_ROM_PTR(&busio_spi_type)},
    {QL_ROM_QSTR(QL_QSTR_UART), QL_ROM_PTR(&busio_uart_type)},
};
BK_DEFINE_MODULE(busio, busio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_busio, ql_module_busio);

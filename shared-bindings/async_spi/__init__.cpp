// The async_spi module: an SPI bus driven by coroutines, and the
// asynchronous lock class its buses use.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/async_spi/SPI.h"
#include "shared-bindings/util/kit.h"

static const ql_rom_map_elem_t async_spi_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_async_spi)},
    {QL_ROM_QSTR(QL_QSTR_SPI), QL_ROM_PTR(&async_spi_spi_type)},
    {QL_ROM_QSTR(QL_QSTR_Lock), QL_ROM_PTR(&brasswick_async_lock_type)},
};
BK_DEFINE_MODULE(async_spi, async_spi_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_async_spi, ql_module_async_spi);

// The vandrell_bus_device package and its two modules, each in the
// built-in module table so that `from vandrell_bus_device.i2c_device
// import I2CDevice` needs no file.
#include "shared-bindings/util/kit.h"
#include "shared-bindings/vandrell_bus_device/I2CDevice.h"
#include "shared-bindings/vandrell_bus_device/SPIDevice.h"

// Builds three constant module objects and registers each under its own name. Each submodule holds
// one device class, and the package table points at both submodule objects, so attribute access on
// the package and a dotted import lead to the same objects.
static const ql_rom_map_elem_t i2c_device_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_i2c_device)},
    {QL_ROM_QSTR(QL_QSTR_I2CDevice), QL_ROM_PTR(&vandrell_bus_device_i2cdevice_type)},
};
BK_DEFINE_MODULE(vandrell_bus_device_i2c_device, i2c_device_module_globals_table);
// The registered name is the full dotted path, while the module's own __name__ entry above is only
// the last part.
QL_REGISTER_MODULE(QL_QSTR_vandrell_bus_device_dot_i2c_device, ql_module_vandrell_bus_device_i2c_device);

static const ql_rom_map_elem_t spi_device_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_spi_device)},
    {QL_ROM_QSTR(QL_QSTR_SPIDevice), QL_ROM_PTR(&vandrell_bus_device_spidevice_type)},
};
BK_DEFINE_MODULE(vandrell_bus_device_spi_device, spi_device_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_vandrell_bus_device_dot_spi_device, ql_module_vandrell_bus_device_spi_device);

// This table takes the addresses of the two submodule objects, so it has to come after the
// definitions that create them.
static const ql_rom_map_elem_t vandrell_bus_device_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_vandrell_bus_device)},
    {QL_ROM_QSTR(QL_QSTR_i2c_device), QL_ROM_PTR(&ql_module_vandrell_bus_device_i2c_device)},
    {QL_ROM_QSTR(QL_QSTR_spi_device), QL_ROM_PTR(&ql_module_vandrell_bus_device_spi_device)},
};
BK_DEFINE_MODULE(vandrell_bus_device, vandrell_bus_device_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_vandrell_bus_device, ql_module_vandrell_bus_device);

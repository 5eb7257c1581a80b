// The vandrell_bus_device package and its two modules, each in the
// built-in module table so that `from vandrell_bus_device.i2c_device
// import I2CDevice` needs no file.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/vandrell_bus_device/I2CDevice.h"
#include "shared-bindings/vandrell_bus_device/SPIDevice.h"

static const ql_rom_map_elem_t i2c_device_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_i2c_device)},
    {QL_ROM_QSTR(QL_QSTR_I2CDevice), QL_ROM_PTR(&vandrell_bus_device_i2cdevice_type)},
};
static QL_DEFINE_CONST_DICT(i2c_device_module_globals, i2c_device_module_globals_table);

extern const ql_obj_module_t ql_module_vandrell_bus_device_i2c_device;
const ql_obj_module_t ql_module_vandrell_bus_device_i2c_device = {
    {&ql_type_module}, const_cast<ql_obj_dict_t *>(&i2c_device_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_vandrell_bus_device_dot_i2c_device, ql_module_vandrell_bus_device_i2c_device);

static const ql_rom_map_elem_t spi_device_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_spi_device)},
    {QL_ROM_QSTR(QL_QSTR_SPIDevice), QL_ROM_PTR(&vandrell_bus_device_spidevice_type)},
};
static QL_DEFINE_CONST_DICT(spi_device_module_globals, spi_device_module_globals_table);

extern const ql_obj_module_t ql_module_vandrell_bus_device_spi_device;
const ql_obj_module_t ql_module_vandrell_bus_device_spi_device = {
    {&ql_type_module}, const_cast<ql_obj_dict_t *>(&spi_device_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_vandrell_bus_device_dot_spi_device, ql_module_vandrell_bus_device_spi_device);

static const ql_rom_map_elem_t vandrell_bus_device_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_vandrell_bus_device)},
    {QL_ROM_QSTR(QL_QSTR_i2c_device), QL_ROM_PTR(&ql_module_vandrell_bus_device_i2c_device)},
    {QL_ROM_QSTR(QL_QSTR_spi_device), QL_ROM_PTR(&ql_module_vandrell_bus_device_spi_device)},
};
static QL_DEFINE_CONST_DICT(vandrell_bus_device_module_globals, vandrell_bus_device_module_globals_table);

extern const ql_obj_module_t ql_module_vandrell_bus_device;
const ql_obj_module_t ql_module_vandrell_bus_device = {
    {&ql_type_module}, const_cast<ql_obj_dict_t *>(&vandrell_bus_device_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_vandrell_bus_device, ql_module_vandrell_bus_device);

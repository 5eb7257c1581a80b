// The i2cdisplaybus module: the I2C display bus.
#include "py/runtime.h"
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"
#include "shared-bindings/util/kit.h"

// Publishes the I2CDisplayBus type to programs: the table pairs the module's name and its one
// class, and the two macros below turn it into a module and register it.
static const ql_rom_map_elem_t i2cdisplaybus_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_i2cdisplaybus)},
    {QL_ROM_QSTR(QL_QSTR_I2CDisplayBus), QL_ROM_PTR(&i2cdisplaybus_i2cdisplaybus_type)},
};
BK_DEFINE_MODULE(i2cdisplaybus, i2cdisplaybus_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_i2cdisplaybus, ql_module_i2cdisplaybus);

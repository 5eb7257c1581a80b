// The zephyr_display module: the board's own display type.
#include "common-hal/zephyr_display/Display.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/util/kit.h"

// Makes the display type reachable from programs: a constant globals table with the module's name
// and the class is wrapped as a module object and registered for import.
static const ql_rom_map_elem_t zephyr_display_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_zephyr_display)},
    {QL_ROM_QSTR(QL_QSTR_Display), QL_ROM_PTR(&zephyr_display_display_type)},
};
BK_DEFINE_MODULE(zephyr_display, zephyr_display_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_zephyr_display, ql_module_zephyr_display);

// The digitalio module: DigitalInOut and its constant classes.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/util/kit.h"

// Lists the names a Python program finds in digitalio: the module's own name, the DigitalInOut
// class and the three enumeration classes. The table becomes the module object, which is then
// registered under the name digitalio.
static const ql_rom_map_elem_t digitalio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_digitalio)},
    {QL_ROM_QSTR(QL_QSTR_DigitalInOut), QL_ROM_PTR(&digitalio_digitalinout_type)},
    {QL_ROM_QSTR(QL_QSTR_Direction), QL_ROM_PTR(&digitalio_direction_type)},
    {QL_ROM_QSTR(QL_QSTR_DriveMode), QL_ROM_PTR(&digitalio_drive_mode_type)},
    {QL_ROM_QSTR(QL_QSTR_Pull), QL_ROM_PTR(&digitalio_pull_type)},
};
BK_DEFINE_MODULE(digitalio, digitalio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_digitalio, ql_module_digitalio);

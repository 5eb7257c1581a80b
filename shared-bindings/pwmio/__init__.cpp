// The pwmio module: PWMOut.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/pwmio/PWMOut.h"
#include "shared-bindings/util/kit.h"

// Publishes the PWMOut type as the one public name of the pwmio module, through a constant globals
// table registered under that name.
static const ql_rom_map_elem_t pwmio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_pwmio)},
    {QL_ROM_QSTR(QL_QSTR_PWMOut), QL_ROM_PTR(&pwmio_pwmout_type)},
};
BK_DEFINE_MODULE(pwmio, pwmio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_pwmio, ql_module_pwmio);

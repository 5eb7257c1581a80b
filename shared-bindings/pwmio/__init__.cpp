// The pwmio module: PWMOut.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/pwmio/PWMOut.h"

static const ql_rom_map_elem_t pwmio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_pwmio)},
    {QL_ROM_QSTR(QL_QSTR_PWMOut), QL_ROM_PTR(&pwmio_pwmout_type)},
};
static QL_DEFINE_CONST_DICT(pwmio_module_globals, pwmio_module_globals_table);

extern const ql_obj_module_t ql_module_pwmio;
const ql_obj_module_t ql_module_pwmio = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&pwmio_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_pwmio, ql_module_pwmio);

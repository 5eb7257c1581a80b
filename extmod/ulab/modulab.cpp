// The package ulab and its package ulab.scipy: tables of their modules, and
// the package's hooks.
#include "extmod/ulab/fft.h"
#include "extmod/ulab/ndarray.h"
#include "extmod/ulab/ulab.h"
#include "py/modulehooks.h"
#include "py/objdict.h"
#include "py/objmodule.h"

// Builds the two packages as constant tables that map names to module objects, with no code run
// here to fill them. The ulab table refers to the scipy module object, so that one is defined
// first. Each package is also registered under its full dotted name.
static const ql_rom_map_elem_t scipy_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_scipy)},
    {QL_ROM_QSTR(QL_QSTR_linalg), QL_ROM_PTR(&ql_module_ulab_scipy_linalg)},
    {QL_ROM_QSTR(QL_QSTR_optimize), QL_ROM_PTR(&ql_module_ulab_scipy_optimize)},
    {QL_ROM_QSTR(QL_QSTR_signal), QL_ROM_PTR(&ql_module_ulab_scipy_signal)},
    {QL_ROM_QSTR(QL_QSTR_special), QL_ROM_PTR(&ql_module_ulab_scipy_special)},
};
static QL_DEFINE_CONST_DICT(scipy_globals, scipy_globals_table);
const ql_obj_module_t ql_module_ulab_scipy = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&scipy_globals)};
QL_REGISTER_MODULE(QL_QSTR_ulab_dot_scipy, ql_module_ulab_scipy);

static const ql_rom_map_elem_t ulab_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_ulab)},
    {QL_ROM_QSTR(QL_QSTR_numpy), QL_ROM_PTR(&ql_module_ulab_numpy)},
    {QL_ROM_QSTR(QL_QSTR_scipy), QL_ROM_PTR(&ql_module_ulab_scipy)},
    {QL_ROM_QSTR(QL_QSTR_utils), QL_ROM_PTR(&ql_module_ulab_utils)},
};
static QL_DEFINE_CONST_DICT(ulab_globals, ulab_globals_table);
const ql_obj_module_t ql_module_ulab = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&ulab_globals)};
QL_REGISTER_MODULE(QL_QSTR_ulab, ql_module_ulab);

// The transform's plan outlives the call that made it, so the package has to tie it to the
// interpreter's life: .gc marks its blocks as in use during a collection, and .cleanup drops it.
QL_REGISTER_MODULE_HOOKS(ulab, .cleanup = ulab_fft_plan_drop, .gc = ulab_fft_plan_collect);

// The module ulab.scipy.special: error functions and the gamma function
// and its logarithm, item by item.
#include <cmath>

#include "extmod/ulab/ndarray.h"
#include "extmod/ulab/ulab.h"
#include "py/objdict.h"
#include "py/objmodule.h"

// Wraps a double-to-double function as a one-argument callable, with the function fixed as a
// template argument and ulab_apply doing the work on the argument. Each instantiation is thus a
// separate plain function, as a function object needs.
template <ulab_unary_fn_t fn>
static ql_obj_t special(ql_obj_t arg) {
    return ulab_apply(arg, fn);
}

// This is the logarithm of the absolute value of gamma, so negative non-integers give a real
// result too.
static double log_gamma(double x) {
    return std::lgamma(x);
}

// std::erf is overloaded, and the cast picks the one signature the template can take.
static QL_DEFINE_CONST_FUN_OBJ_1(erf_obj, special<static_cast<ulab_unary_fn_t>(std::erf)>);
static QL_DEFINE_CONST_FUN_OBJ_1(erfc_obj, special<static_cast<ulab_unary_fn_t>(std::erfc)>);
static QL_DEFINE_CONST_FUN_OBJ_1(gamma_obj, special<static_cast<ulab_unary_fn_t>(std::tgamma)>);
static QL_DEFINE_CONST_FUN_OBJ_1(gammaln_obj, special<log_gamma>);

static const ql_rom_map_elem_t special_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_special)},
    {QL_ROM_QSTR(QL_QSTR_erf), QL_ROM_PTR(&erf_obj)},
    {QL_ROM_QSTR(QL_QSTR_erfc), QL_ROM_PTR(&erfc_obj)},
    {QL_ROM_QSTR(QL_QSTR_gamma), QL_ROM_PTR(&gamma_obj)},
    {QL_ROM_QSTR(QL_QSTR_gammaln), QL_ROM_PTR(&gammaln_obj)},
};
static QL_DEFINE_CONST_DICT(special_globals, special_globals_table);
const ql_obj_module_t ql_module_ulab_scipy_special = {{&ql_type_module},
                                                      const_cast<ql_obj_dict_t *>(&special_globals)};
QL_REGISTER_MODULE(QL_QSTR_ulab_dot_scipy_dot_special, ql_module_ulab_scipy_special);

// The math module: single-precision functions of the host's maths library,
// with the domain checks that turn a NaN or an overflow the arguments did
// not bring into ValueError.
#include <cfloat>
#include <cmath>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"

// Wraps single-precision C functions as the functions of the math module. Macros generate most
// wrappers together with their function objects, and the globals table at the end refers to those
// objects by name. Wrappers made by MATH_FUN_1 and MATH_FUN_2 go through a generic helper that
// calls the C function and inspects its result, raising through the shared math_error. The
// integer, boolean and scaling families skip that helper, and log checks its arguments before
// computing.
QL_NORETURN static void math_error(void) {
    ql_raise_ValueError(QL_MSG(math_domain_error));
}

// A NaN or an infinity in the result is an error unless the argument was one.
static ql_obj_t math_generic_1(ql_obj_t x_obj, float (*f)(float)) {
    ql_float_t x = ql_obj_get_float(x_obj);
    ql_float_t ans = f(x);
    // The result is compared with the argument because the C functions report trouble through
    // their value: sqrt(-1) gives NaN and exp(1000) overflows to infinity, so both raise, while
    // sqrt of infinity is infinity and passes. cos of infinity raises, since its NaN came from an
    // argument that was not NaN.
    if ((std::isnan(ans) && !std::isnan(x)) || (std::isinf(ans) && !std::isinf(x))) {
        math_error();
    }
    return ql_obj_new_float(ans);
}

static ql_obj_t math_generic_2(ql_obj_t x_obj, ql_obj_t y_obj, float (*f)(float, float)) {
    ql_float_t x = ql_obj_get_float(x_obj);
    ql_float_t y = ql_obj_get_float(y_obj);
    ql_float_t ans = f(x, y);
    // One NaN argument excuses a NaN result, and one infinite argument excuses an infinite result.
    // fmod(1, 0) is NaN from ordinary numbers and raises; pow(2, inf) is infinite and passes.
    if ((std::isnan(ans) && !std::isnan(x) && !std::isnan(y)) ||
        (std::isinf(ans) && !std::isinf(x) && !std::isinf(y))) {
        math_error();
    }
    return ql_obj_new_float(ans);
}

// Defines both the wrapper and its math_<name>_obj function object. c_name is passed as a pointer,
// so it has to be a real function taking and returning float.
#define MATH_FUN_1(py_name, c_name) \
    static ql_obj_t math_##py_name(ql_obj_t x) { return math_generic_1(x, c_name); } \
    static QL_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name);
// The two-argument counterpart, for functions that take two floats.
#define MATH_FUN_2(py_name, c_name) \
    static ql_obj_t math_##py_name(ql_obj_t x, ql_obj_t y) { return math_generic_2(x, y, c_name); } \
    static QL_DEFINE_CONST_FUN_OBJ_2(math_##py_name##_obj, math_##py_name);
// Rounding to an int: NaN and the infinities raise in the int conversion.
#define MATH_FUN_1_TO_INT(py_name, c_name) \
    static ql_obj_t math_##py_name(ql_obj_t x) { return ql_obj_new_int_from_float(c_name(ql_obj_get_float(x))); } \
    static QL_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name);
// test is an expression written in terms of x, the local declared here, so the variable's name is
// part of the macro's contract. A NaN fails every ordered comparison, which is why isfinite and
// isinf both answer False for it without a separate test.
#define MATH_FUN_1_TO_BOOL(py_name, test) \
    static ql_obj_t math_##py_name(ql_obj_t x_obj) { \
        ql_float_t x = ql_obj_get_float(x_obj); \
        return ql_obj_new_bool(test); \
    } \
    static QL_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name);
// A plain multiplication with no check of the result: radians(180) is 180 * 0.017453292, about
// 3.14159.
#define MATH_FUN_1_SCALE(py_name, factor) \
    static ql_obj_t math_##py_name(ql_obj_t x) { return ql_obj_new_float(ql_obj_get_float(x) * (factor)); } \
    static QL_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name);

// Each line below generates one function. The integer family differs in the direction of rounding:
// for -2.7, floor gives -3 while ceil and trunc give -2.
MATH_FUN_1(sqrt, sqrtf)
MATH_FUN_2(pow, powf)
MATH_FUN_1(exp, expf)
MATH_FUN_1(cos, cosf)
MATH_FUN_1(sin, sinf)
MATH_FUN_1(tan, tanf)
MATH_FUN_1(acos, acosf)
MATH_FUN_1(asin, asinf)
MATH_FUN_1(atan, atanf)
MATH_FUN_2(atan2, atan2f)
MATH_FUN_1_TO_INT(ceil, ceilf)
MATH_FUN_2(copysign, copysignf)
MATH_FUN_1(fabs, fabsf)
MATH_FUN_1_TO_INT(floor, floorf)
MATH_FUN_2(fmod, fmodf)
MATH_FUN_1_TO_BOOL(isfinite, fabsf(x) <= FLT_MAX)
MATH_FUN_1_TO_BOOL(isinf, fabsf(x) > FLT_MAX)
MATH_FUN_1_TO_BOOL(isnan, std::isnan(x))
MATH_FUN_1_TO_INT(trunc, truncf)
MATH_FUN_1_SCALE(radians, 0.017453292f)
MATH_FUN_1_SCALE(degrees, 57.295776f)

// log(x) or log(x) / log(base); a NaN x passes.
static ql_obj_t math_log(size_t n_args, const ql_obj_t *args) {
    ql_float_t x = ql_obj_get_float(args[0]);
    // Tested before the call, so zero, negative numbers and negative infinity never reach logf.
    if (x <= 0.0f) {
        math_error();
    }
    ql_float_t l = logf(x);
    // With one argument the natural logarithm is the answer.
    if (n_args == 1) {
        return ql_obj_new_float(l);
    }
    ql_float_t base = ql_obj_get_float(args[1]);
    if (base <= 0.0f) {
        math_error();
    }
    // The logarithm of 1 is 0, so this base would make the division below divide by zero; it gets
    // its own exception type instead of the domain error.
    if (base == 1.0f) {
        ql_raise_msg(&ql_type_ZeroDivisionError, QL_MSG(division_by_zero));
    }
    // Change of base: log(8, 2) is 2.0794 / 0.6931, about 3.
    return ql_obj_new_float(l / logf(base));
}
// The limits of 1 and 2 arguments are what allow math_log to read args[0] unconditionally and
// args[1] whenever n_args is not 1.
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

// Splits x into a mantissa and a power of two, with the mantissa's magnitude from 0.5 up to but
// not including 1: 8.0 gives (0.5, 4), as 0.5 * 16 is 8. Zero gives (0.0, 0).
static ql_obj_t math_frexp(ql_obj_t x_obj) {
    int exponent = 0;
    ql_float_t mantissa = frexpf(ql_obj_get_float(x_obj), &exponent);
    const ql_obj_t items[2] = {ql_obj_new_float(mantissa), QL_OBJ_NEW_SMALL_INT(exponent)};
    return ql_obj_new_tuple(2, items);
}
static QL_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

// Computes x * 2^exp, the reverse of frexp: ldexp(0.5, 4) is 8.0.
static ql_obj_t math_ldexp(ql_obj_t x_obj, ql_obj_t exp_obj) {
    return ql_obj_new_float(ldexpf(ql_obj_get_float(x_obj), ql_obj_get_int(exp_obj)));
}
static QL_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

static ql_obj_t math_modf(ql_obj_t x_obj) {
    ql_float_t int_part = 0.0f;
    ql_float_t x = ql_obj_get_float(x_obj);
    // modff returns the fraction and stores the whole part through the pointer. Both carry the
    // sign of x, so -2.75 gives (-0.75, -2.0), fraction first.
    ql_float_t frac_part = modff(x, &int_part);
    const ql_obj_t items[2] = {ql_obj_new_float(frac_part), ql_obj_new_float(int_part)};
    return ql_obj_new_tuple(2, items);
}
static QL_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

// A new function needs a row here as well as its definition above. e and pi are float literals, so
// they have single precision only.
static const ql_rom_map_elem_t ql_module_math_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_math)},
    {QL_ROM_QSTR(QL_QSTR_e), ql_obj_new_float(2.7182818284590452f)},
    {QL_ROM_QSTR(QL_QSTR_pi), ql_obj_new_float(3.1415926535897932f)},
    {QL_ROM_QSTR(QL_QSTR_sqrt), QL_ROM_PTR(&math_sqrt_obj)},
    {QL_ROM_QSTR(QL_QSTR_pow), QL_ROM_PTR(&math_pow_obj)},
    {QL_ROM_QSTR(QL_QSTR_exp), QL_ROM_PTR(&math_exp_obj)},
    {QL_ROM_QSTR(QL_QSTR_log), QL_ROM_PTR(&math_log_obj)},
    {QL_ROM_QSTR(QL_QSTR_cos), QL_ROM_PTR(&math_cos_obj)},
    {QL_ROM_QSTR(QL_QSTR_sin), QL_ROM_PTR(&math_sin_obj)},
    {QL_ROM_QSTR(QL_QSTR_tan), QL_ROM_PTR(&math_tan_obj)},
    {QL_ROM_QSTR(QL_QSTR_acos), QL_ROM_PTR(&math_acos_obj)},
    {QL_ROM_QSTR(QL_QSTR_asin), QL_ROM_PTR(&math_asin_obj)},
    {QL_ROM_QSTR(QL_QSTR_atan), QL_ROM_PTR(&math_atan_obj)},
    {QL_ROM_QSTR(QL_QSTR_atan2), QL_ROM_PTR(&math_atan2_obj)},
    {QL_ROM_QSTR(QL_QSTR_ceil), QL_ROM_PTR(&math_ceil_obj)},
    {QL_ROM_QSTR(QL_QSTR_copysign), QL_ROM_PTR(&math_copysign_obj)},
    {QL_ROM_QSTR(QL_QSTR_fabs), QL_ROM_PTR(&math_fabs_obj)},
    {QL_ROM_QSTR(QL_QSTR_floor), QL_ROM_PTR(&math_floor_obj)},
    {QL_ROM_QSTR(QL_QSTR_fmod), QL_ROM_PTR(&math_fmod_obj)},
    {QL_ROM_QSTR(QL_QSTR_frexp), QL_ROM_PTR(&math_frexp_obj)},
    {QL_ROM_QSTR(QL_QSTR_ldexp), QL_ROM_PTR(&math_ldexp_obj)},
    {QL_ROM_QSTR(QL_QSTR_modf), QL_ROM_PTR(&math_modf_obj)},
    {QL_ROM_QSTR(QL_QSTR_isfinite), QL_ROM_PTR(&math_isfinite_obj)},
    {QL_ROM_QSTR(QL_QSTR_isinf), QL_ROM_PTR(&math_isinf_obj)},
    {QL_ROM_QSTR(QL_QSTR_isnan), QL_ROM_PTR(&math_isnan_obj)},
    {QL_ROM_QSTR(QL_QSTR_trunc), QL_ROM_PTR(&math_trunc_obj)},
    {QL_ROM_QSTR(QL_QSTR_radians), QL_ROM_PTR(&math_radians_obj)},
    {QL_ROM_QSTR(QL_QSTR_degrees), QL_ROM_PTR(&math_degrees_obj)},
};
BK_DEFINE_MODULE(math, ql_module_math_globals_table);
QL_REGISTER_MODULE(QL_QSTR_math, ql_module_math);

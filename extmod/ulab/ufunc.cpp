// The universal functions: one C function applied to every item of an
// array (or to one number), each answering floats as NumPy's do for our
// types; rounding to decimals; and the finiteness tests.
#include <cmath>

#include "extmod/ulab/ndarray.h"
#include "extmod/ulab/ulab.h"
#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "py/translate.h"

// Applies a double-valued function to a number or across an array, and rounds or tests items by
// the same scheme. A plain number is answered at once with a scalar; anything else becomes an
// ndarray, a result of the same shape is allocated, and ulab_walk feeds each item through
// ulab_load. The output pointer moves on once per visited item, so results are packed in the order
// of the walk even when the input view is strided.
ql_obj_t ulab_apply(ql_obj_t arg, ulab_unary_fn_t fn) {
    if (ql_obj_is_small_int(arg) || ql_obj_is_float(arg) || ql_obj_is_type(arg, &ql_type_int)) {
        return ql_obj_new_float((ql_float_t)fn(ql_obj_get_float(arg)));
    }
    ulab_ndarray_t *a = ulab_ndarray_from_obj(arg, 0);
    ulab_ndarray_t *r = ulab_ndarray_new(ULAB_FLOAT, a->ndim, a->shape);
    ulab_view_t v;
    ulab_ndarray_view(a, &v);
    uint8_t dt = a->dtype;
    float *out = reinterpret_cast<float *>(ulab_ndarray_data(r));
    // The function runs in double and is narrowed to float only on storing.
    ulab_walk(v, [&](uint8_t *p) { *out++ = (float)fn(ulab_load(dt, p)); });
    return ulab_result(r);
}

static double degrees(double x) { return x * (180.0 / M_PI); }
static double radians(double x) { return x * (M_PI / 180.0); }

template <ulab_unary_fn_t fn>
static ql_obj_t ufunc(ql_obj_t arg) {
    return ulab_apply(arg, fn);
}

// The standard functions are overloaded for several float types, so the cast picks the double one;
// without it the template argument would be ambiguous. The pasted name has to match the one
// ULAB_UFUNCS declares in ulab.h.
#define ULAB_UFUNC(name, fn) \
    QL_DEFINE_CONST_FUN_OBJ_1(ulab_##name##_obj, ufunc<static_cast<ulab_unary_fn_t>(fn)>)

ULAB_UFUNC(sin, std::sin);
ULAB_UFUNC(cos, std::cos);
ULAB_UFUNC(tan, std::tan);
ULAB_UFUNC(arcsin, std::asin);
ULAB_UFUNC(arccos, std::acos);
ULAB_UFUNC(arctan, std::atan);
ULAB_UFUNC(sinh, std::sinh);
ULAB_UFUNC(cosh, std::cosh);
ULAB_UFUNC(tanh, std::tanh);
ULAB_UFUNC(arcsinh, std::asinh);
ULAB_UFUNC(arccosh, std::acosh);
ULAB_UFUNC(arctanh, std::atanh);
ULAB_UFUNC(exp, std::exp);
ULAB_UFUNC(expm1, std::expm1);
ULAB_UFUNC(log, std::log);
ULAB_UFUNC(log10, std::log10);
ULAB_UFUNC(log2, std::log2);
ULAB_UFUNC(sqrt, std::sqrt);
ULAB_UFUNC(floor, std::floor);
ULAB_UFUNC(ceil, std::ceil);
ULAB_UFUNC(degrees, degrees);
ULAB_UFUNC(radians, radians);


// Half-way values go to the even neighbour, as NumPy rounds.
static ql_obj_t around(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_a, ARG_decimals };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_a, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_decimals, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ulab_ndarray_t *a = ulab_ndarray_from_obj(args[ARG_a].u_obj, 0);
    // With decimals=2 the scale is 100, so 1.234 becomes 123.4, then 123, then 1.23. A negative
    // count rounds left of the point: -2 takes 1234 to 12.34, 12 and 1200.
    double scale = std::pow(10.0, args[ARG_decimals].u_int);
    ulab_ndarray_t *r = ulab_ndarray_new(a->dtype == ULAB_BOOL ? ULAB_FLOAT : a->dtype, a->ndim, a->shape);
    ulab_view_t v;
    ulab_ndarray_view(a, &v);
    uint8_t dt = a->dtype;
    uint8_t *out = ulab_ndarray_data(r);
    ulab_walk(v, [&](uint8_t *p) {
        // Reading uses the input's dtype and writing the result's, since they differ for a bool
        // input. The even rule holds under the default rounding mode, which nearbyint follows: 2.5
        // gives 2 and 3.5 gives 4.
        ulab_store(r->dtype, out, std::nearbyint(ulab_load(dt, p) * scale) / scale);
        out += r->itemsize;
    });
    return ulab_result(r);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_around_obj, 1, around);

static ql_obj_t test_items(ql_obj_t arg, bool (*test)(double)) {
    if (ql_obj_is_small_int(arg) || ql_obj_is_float(arg)) {
        return ql_obj_new_bool(test(ql_obj_get_float(arg)));
    }
    ulab_ndarray_t *a = ulab_ndarray_from_obj(arg, 0);
    ulab_ndarray_t *r = ulab_ndarray_new(ULAB_BOOL, a->ndim, a->shape);
    ulab_view_t v;
    ulab_ndarray_view(a, &v);
    uint8_t dt = a->dtype;
    uint8_t *out = ulab_ndarray_data(r);
    ulab_walk(v, [&](uint8_t *p) { *out++ = test(ulab_load(dt, p)); });
    return ulab_result(r);
}

static ql_obj_t isfinite(ql_obj_t arg) {
    // A lambda without captures converts to the plain function pointer test_items takes. NaN fails
    // this test and the isinf test alike.
    return test_items(arg, [](double x) { return (bool)std::isfinite(x); });
}
QL_DEFINE_CONST_FUN_OBJ_1(ulab_isfinite_obj, isfinite);

static ql_obj_t isinf(ql_obj_t arg) {
    return test_items(arg, [](double x) { return (bool)std::isinf(x); });
}
QL_DEFINE_CONST_FUN_OBJ_1(ulab_isinf_obj, isinf);

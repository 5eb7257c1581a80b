// The functions of the array modules that more than one file names: the
// module tables list them, and the ndarray type offers some as methods.
#pragma once
#include "py/obj.h"
#include "py/objdict.h"
#include "py/objfun.h"

// ndarray.cpp
QL_DECLARE_CONST_FUN_OBJ_VAR(ulab_ndarray_reshape_obj);
// The digit in these macros is the fixed number of arguments the C function takes. It has to agree
// with the macro that defines the object, as ulab_isfinite_obj does in ufunc.cpp.
QL_DECLARE_CONST_FUN_OBJ_1(ulab_transpose_obj);

// create.cpp
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_array_obj);
// The KW form is for functions that receive an argument count, an array of positional arguments
// and a keyword map, as around does in ufunc.cpp.
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_zeros_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_ones_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_empty_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_full_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_arange_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_linspace_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_logspace_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_eye_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_diag_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_concatenate_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_frombuffer_obj);

// reduce.cpp
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_sum_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_mean_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_std_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_min_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_max_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_argmin_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_argmax_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_median_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_any_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_all_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_cumsum_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_diff_obj);

// arrange.cpp
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_sort_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_sort_inplace_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_argsort_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_roll_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_flip_obj);
QL_DECLARE_CONST_FUN_OBJ_3(ulab_clip_obj);
QL_DECLARE_CONST_FUN_OBJ_3(ulab_where_obj);
QL_DECLARE_CONST_FUN_OBJ_2(ulab_maximum_obj);
QL_DECLARE_CONST_FUN_OBJ_2(ulab_minimum_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ulab_nonzero_obj);

// fn over every item of arg: a float for a number, a float array else.
typedef double (*ulab_unary_fn_t)(double);
// The typedef is a bare function pointer, so a lambda that captures variables cannot be passed.
ql_obj_t ulab_apply(ql_obj_t arg, ulab_unary_fn_t fn);

// ufunc.cpp: the element-wise functions, ulab_<name>_obj each.
#define ULAB_UFUNCS(X)                                                                                   \
    X(sin) X(cos) X(tan) X(arcsin) X(arccos) X(arctan) X(sinh) X(cosh) X(tanh) X(arcsinh) X(arccosh) \
    X(arctanh) X(exp) X(expm1) X(log) X(log10) X(log2) X(sqrt) X(floor) X(ceil) X(degrees) X(radians)
// The semicolon belongs to the macro because the list above puts nothing between its entries:
// X(sin) becomes a complete declaration of ulab_sin_obj.
#define ULAB_DECLARE_UFUNC(name) QL_DECLARE_CONST_FUN_OBJ_1(ulab_##name##_obj);
// This declares one object per listed name. A new function needs both an entry in the list and a
// ULAB_UFUNC line in ufunc.cpp, or the declared object has no definition to link to.
ULAB_UFUNCS(ULAB_DECLARE_UFUNC)
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_around_obj);
// The two tests stay out of the list because they answer bools rather than floats and are defined
// without ULAB_UFUNC.
QL_DECLARE_CONST_FUN_OBJ_1(ulab_isfinite_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ulab_isinf_obj);

// poly.cpp
QL_DECLARE_CONST_FUN_OBJ_2(ulab_dot_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_interp_obj);
QL_DECLARE_CONST_FUN_OBJ_2(ulab_convolve_obj);
QL_DECLARE_CONST_FUN_OBJ_3(ulab_polyfit_obj);
QL_DECLARE_CONST_FUN_OBJ_2(ulab_polyval_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ulab_trapz_obj);
QL_DECLARE_CONST_FUN_OBJ_2(ulab_cross_obj);

// The modules, each a table of its own file; parents list their children.
#include "py/objmodule.h"
// In C++ a const object at namespace scope is private to its source file unless declared extern
// first. A file that defines one of these modules without writing extern therefore has to include
// this header, or the other files could not link to it.
extern const ql_obj_module_t ql_module_ulab;
extern const ql_obj_module_t ql_module_ulab_numpy;
extern const ql_obj_module_t ql_module_ulab_numpy_fft;
extern const ql_obj_module_t ql_module_ulab_numpy_linalg;
extern const ql_obj_module_t ql_module_ulab_scipy;
extern const ql_obj_module_t ql_module_ulab_scipy_linalg;
extern const ql_obj_module_t ql_module_ulab_scipy_optimize;
extern const ql_obj_module_t ql_module_ulab_scipy_signal;
extern const ql_obj_module_t ql_module_ulab_scipy_special;
// Defined at the end of utils.cpp, which also registers it under its dotted name.
extern const ql_obj_module_t ql_module_ulab_utils;

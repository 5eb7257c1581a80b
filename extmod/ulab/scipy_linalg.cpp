// The module ulab.scipy.linalg: solving triangular systems, and systems
// whose matrix comes as its Cholesky factor.
#include "extmod/ulab/matrix.h"
#include "extmod/ulab/ulab.h"
#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/translate.h"

// Right-hand sides b (n x nrhs) of t x = b, t triangular; transpose solves
// with t's transpose.
static void solve_triangle(const double *t, double *b, size_t n, size_t nrhs, bool lower, bool transpose) {
    bool forward = lower != transpose;
    for (size_t step = 0; step < n; step++) {
        size_t i = forward ? step : n - 1 - step;
        double diag = t[i * n + i];
        if (diag == 0) {
            ql_raise_ValueError(QL_MSG(ulab_singular_matrix));
        }
        for (size_t k = 0; k < nrhs; k++) {
            double s = b[i * nrhs + k];
            for (size_t back = 0; back < step; back++) {
                size_t j = forward ? back : n - 1 - back;
                double tij = transpose ? t[j * n + i] : t[i * n + j];
                s -= tij * b[j * nrhs + k];
            }
            b[i * nrhs + k] = s / diag;
        }
    }
}

// The right-hand side as an n x nrhs block; one_d tells a vector.
static double *rhs_of(ql_obj_t obj, size_t n, size_t *nrhs, bool *one_d) {
    ulab_ndarray_t *b = ulab_ndarray_from_obj(obj, 0);
    if (b->ndim == 0 || b->ndim > 2 || (size_t)b->shape[0] != n) {
        ql_raise_ValueError(QL_MSG(ulab_shapes_not_aligned));
    }
    *one_d = b->ndim == 1;
    *nrhs = b->ndim == 1 ? 1 : (size_t)b->shape[1];
    return ulab_ndarray_to_doubles(b);
}

static ql_obj_t solution(const double *x, size_t n, size_t nrhs, bool one_d) {
    if (!one_d) {
        return ulab_matrix_new(x, n, nrhs);
    }
    ulab_ndarray_t *r = ulab_ndarray_new_1d(ULAB_FLOAT, n);
    for (size_t i = 0; i < n; i++) {
        ulab_store(ULAB_FLOAT, ulab_ndarray_data(r) + 4 * i, x[i]);
    }
    return QL_OBJ_FROM_PTR(r);
}

static ql_obj_t solve_triangular(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_a, ARG_b, ARG_lower };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_a, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_b, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_lower, QL_ARG_BOOL, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    size_t n, nrhs;
    bool one_d;
    double *a = ulab_matrix_square_of(args[ARG_a].u_obj, &n);
    double *b = rhs_of(args[ARG_b].u_obj, n, &nrhs, &one_d);
    solve_triangle(a, b, n, nrhs, args[ARG_lower].u_bool, false);
    return solution(b, n, nrhs, one_d);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(solve_triangular_obj, 2, solve_triangular);

// c_and_lower is (c, lower) as cho_factor gives it: a = c c' (lower) or
// c' c (upper).
static ql_obj_t cho_solve(ql_obj_t c_and_lower, ql_obj_t b_in) {
    ql_obj_items_t pair = ql_obj_get_items_fixed_n(c_and_lower, 2);
    size_t n, nrhs;
    bool one_d;
    double *c = ulab_matrix_square_of(pair[0], &n);
    bool lower = ql_obj_is_true(pair[1]);
    double *b = rhs_of(b_in, n, &nrhs, &one_d);
    // c c' x = b (lower) is c y = b then c' x = y; c' c x = b the reverse.
    solve_triangle(c, b, n, nrhs, lower, !lower);
    solve_triangle(c, b, n, nrhs, lower, lower);
    return solution(b, n, nrhs, one_d);
}
static QL_DEFINE_CONST_FUN_OBJ_2(cho_solve_obj, cho_solve);

static const ql_rom_map_elem_t scipy_linalg_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_linalg)},
    {QL_ROM_QSTR(QL_QSTR_solve_triangular), QL_ROM_PTR(&solve_triangular_obj)},
    {QL_ROM_QSTR(QL_QSTR_cho_solve), QL_ROM_PTR(&cho_solve_obj)},
};
static QL_DEFINE_CONST_DICT(scipy_linalg_globals, scipy_linalg_globals_table);
const ql_obj_module_t ql_module_ulab_scipy_linalg = {{&ql_type_module},
                                                     const_cast<ql_obj_dict_t *>(&scipy_linalg_globals)};
QL_REGISTER_MODULE(QL_QSTR_ulab_dot_scipy_dot_linalg, ql_module_ulab_scipy_linalg);

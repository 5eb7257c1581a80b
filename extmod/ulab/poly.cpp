// Products, interpolation, convolution, polynomials, integration and the
// vector product.
#include <cmath>

#include "extmod/ulab/matrix.h"
#include "extmod/ulab/ulab.h"
#include "py/argcheck.h"
#include "py/objint.h"
#include "py/loopcheck.h"
#include "py/runtime.h"
#include "py/translate.h"

// Numerical routines that read Python arguments as arrays, copy their items out as doubles, do the
// arithmetic in double, and convert the result at the end. Inputs that have to be vectors pass
// through vector_of, which raises for any other number of dimensions, so the code after it can use
// len as the length. Results are float arrays, arrays of the operands' promoted type, or plain
// Python numbers, depending on the routine and its inputs. The function objects have external
// linkage, and the array operators call ulab_dot_obj for matrix multiplication. No state is kept
// between calls.
static ulab_ndarray_t *vector_of(ql_obj_t obj) {
    ulab_ndarray_t *a = ulab_ndarray_from_obj(obj, 0);
    if (a->ndim != 1) {
        ql_raise_ValueError(QL_MSG(ulab_input_must_be_1d));
    }
    return a;
}

// Rounds each double to a 4-byte float in a new array; convolve and polyfit return through it, so
// their results are float even for integer input.
static ql_obj_t float_array(const double *values, size_t n) {
    ulab_ndarray_t *r = ulab_ndarray_new_1d(ULAB_FLOAT, n);
    float *out = reinterpret_cast<float *>(ulab_ndarray_data(r));
    for (size_t i = 0; i < n; i++) {
        out[i] = (float)values[i];
    }
    return QL_OBJ_FROM_PTR(r);
}

// The matrix product of 1-D and 2-D operands (a 1-D left operand is a row,
// a 1-D right one a column); two vectors give their inner product.
static ql_obj_t dot(ql_obj_t a_in, ql_obj_t b_in) {
    ulab_ndarray_t *a = ulab_ndarray_from_obj(a_in, 0), *b = ulab_ndarray_from_obj(b_in, 0);
    if (a->ndim == 0 || b->ndim == 0 || a->ndim > 2 || b->ndim > 2) {
        ql_raise_ValueError(QL_MSG(ulab_input_must_be_1d_or_2d));
    }
    // Reduces the four combinations of ranks to one n by k times k by m product. A vector of 3
    // times a 3 by 2 matrix gives n = 1, k = 3 and m = 2.
    size_t n = a->ndim == 1 ? 1 : (size_t)a->shape[0];
    size_t k = (size_t)a->shape[a->ndim - 1];
    size_t kb = (size_t)b->shape[0];
    size_t m = b->ndim == 1 ? 1 : (size_t)b->shape[1];
    if (k != kb) {
        ql_raise_ValueError(QL_MSG(ulab_shapes_not_aligned));
    }
    double *x = ulab_ndarray_to_doubles(a), *y = ulab_ndarray_to_doubles(b);
    // The extra item keeps the allocation from being of size zero when n or m is 0.
    double *out = m_new<double>(n * m + 1);
    // Each entry of the product is a turn of its length (sizes the
    // program chooses make it long).
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < m; j++) {
            ql_loop_turn(k);
            // Starting from zero makes the product of two empty vectors 0.
            double s = 0;
            for (size_t t = 0; t < k; t++) {
                s += x[i * k + t] * y[t * m + j];
            }
            out[i * m + j] = s;
        }
    }
    bool ints = a->dtype != ULAB_FLOAT && b->dtype != ULAB_FLOAT;
    if (a->ndim == 1 && b->ndim == 1) {
        return ints ? ql_obj_new_int((ql_int_t)out[0]) : ql_obj_new_float((ql_float_t)out[0]);
    }
    // Products of integer arrays stay in their promoted type, as NumPy's.
    uint8_t dtype = ulab_promote(a->dtype, b->dtype);
    // Two bool operands would promote to bool, which cannot hold a count of matches such as 2, so
    // the product is stored as float.
    if (dtype == ULAB_BOOL) {
        dtype = ULAB_FLOAT;
    }
    ql_int_t shape[2] = {(ql_int_t)n, (ql_int_t)m};
    // A left vector has n = 1, so the length of the result is in m; for a right vector it is
    // already in shape[0] as n.
    if (a->ndim == 1) {
        shape[0] = (ql_int_t)m;
    }
    ulab_ndarray_t *r = ulab_ndarray_new(dtype, (a->ndim == 1 || b->ndim == 1) ? 1 : 2, shape);
    for (size_t i = 0; i < n * m; i++) {
        ulab_store(dtype, ulab_ndarray_data(r) + i * r->itemsize, out[i]);
    }
    return QL_OBJ_FROM_PTR(r);
}
QL_DEFINE_CONST_FUN_OBJ_2(ulab_dot_obj, dot);

static ql_obj_t interp(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_x, ARG_xp, ARG_fp, ARG_left, ARG_right };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_x, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_xp, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_fp, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_left, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_right, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ulab_ndarray_t *xp = vector_of(args[ARG_xp].u_obj), *fp = vector_of(args[ARG_fp].u_obj);
    if (xp->len != fp->len) {
        ql_raise_ValueError(QL_MSG(ulab_fp_and_xp_not_same_length));
    }
    if (xp->len == 0) {
        ql_raise_ValueError(QL_MSG(ulab_array_of_sample_points_empty));
    }
    // A lone number is answered with a Python float; arrays, lists and tuples get an array of the
    // same shape as x.
    bool scalar = !ulab_is_ndarray(args[ARG_x].u_obj) && !ql_obj_is_type(args[ARG_x].u_obj, &ql_type_list) &&
                  !ql_obj_is_type(args[ARG_x].u_obj, &ql_type_tuple);
    ulab_ndarray_t *x = ulab_ndarray_from_obj(args[ARG_x].u_obj, 0);
    double *xs = ulab_ndarray_to_doubles(x), *xv = ulab_ndarray_to_doubles(xp), *fv = ulab_ndarray_to_doubles(fp);
    size_t n = xp->len;
    // Points outside the samples take the first or last fp value unless the caller gave a
    // replacement.
    double left = args[ARG_left].u_obj == ql_const_none ? fv[0] : ql_obj_get_float(args[ARG_left].u_obj);
    double right = args[ARG_right].u_obj == ql_const_none ? fv[n - 1] : ql_obj_get_float(args[ARG_right].u_obj);
    ulab_ndarray_t *r = ulab_ndarray_new(ULAB_FLOAT, x->ndim, x->shape);
    float *out = reinterpret_cast<float *>(ulab_ndarray_data(r));
    for (size_t i = 0; i < x->len; i++) {
        // Each point a search of the samples.
        ql_loop_turn();
        double v = xs[i];
        double y;
        if (v < xv[0]) {
            y = left;
        } else if (v > xv[n - 1]) {
            y = right;
        } else if (v == xv[n - 1]) {
            y = fv[n - 1];
        } else {
            size_t lo = 0, hi = n - 1;
            // Halves the range while keeping xv[lo] <= v < xv[hi], which needs xp in ascending
            // order. With xp = 0, 10, 20 and v = 15, the middle sample 10 moves lo to 1, and the
            // loop ends with hi = 2.
            while (hi - lo > 1) {
                size_t mid = (lo + hi) / 2;
                if (xv[mid] <= v) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
            double span = xv[hi] - xv[lo];
            // Draws a line between the two neighbours: fp values 100 at 10 and 400 at 20 give 100
            // + 300 * 5 / 10 = 250 at 15. The zero-span test avoids dividing by zero, as for a NaN
            // point with a single sample, where lo and hi are both 0.
            y = span == 0 ? fv[lo] : fv[lo] + (fv[hi] - fv[lo]) * (v - xv[lo]) / span;
        }
        out[i] = (float)y;
    }
    if (scalar) {
        return ql_obj_new_float(out[0]);
    }
    return QL_OBJ_FROM_PTR(r);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_interp_obj, 3, interp);

static ql_obj_t convolve(ql_obj_t a_in, ql_obj_t v_in) {
    ulab_ndarray_t *a = vector_of(a_in), *v = vector_of(v_in);
    // Empty operands are refused before the length is worked out, since two of them would make the
    // unsigned a->len + v->len - 1 wrap around.
    if (a->len == 0 || v->len == 0) {
        ql_raise_ValueError(QL_MSG(ulab_convolve_empty));
    }
    double *x = ulab_ndarray_to_doubles(a), *y = ulab_ndarray_to_doubles(v);
    size_t n = a->len + v->len - 1;
    double *out = m_new<double>(n);
    for (size_t i = 0; i < a->len; i++) {
        ql_loop_turn(v->len);
        for (size_t j = 0; j < v->len; j++) {
            // Each pair of items adds to the place given by the sum of their indices: 1, 2 with 1,
            // 3 gives 1, 3 + 2 and 6, so 1, 5, 6.
            out[i + j] += x[i] * y[j];
        }
    }
    return float_array(out, n);
}
QL_DEFINE_CONST_FUN_OBJ_2(ulab_convolve_obj, convolve);

// Least squares through the normal equations of the Vandermonde matrix:
// ample for the low degrees a board fits.
static ql_obj_t polyfit(ql_obj_t x_in, ql_obj_t y_in, ql_obj_t deg_in) {
    ulab_ndarray_t *xa = vector_of(x_in), *ya = vector_of(y_in);
    ql_int_t deg = ql_obj_get_int(deg_in);
    if (deg < 0) {
        ql_raise_ValueError(QL_MSG(ulab_degree_must_be_non_negative));
    }
    if (xa->len != ya->len) {
        ql_raise_TypeError(QL_MSG(ulab_expected_x_and_y_same_length));
    }
    if (xa->len == 0) {
        ql_raise_TypeError(QL_MSG(ulab_expected_non_empty_vector));
    }
    // A polynomial of degree deg has deg + 1 coefficients, so degree 0 still solves a 1 by 1
    // system, for the mean of y.
    size_t m = (size_t)deg + 1, n = xa->len;
    double *x = ulab_ndarray_to_doubles(xa), *y = ulab_ndarray_to_doubles(ya);
    double *ata = m_new<double>(m * m), *aty = m_new<double>(m);
    double *powers = m_new<double>(m);  // the powers of one x, rewritten for each
    for (size_t i = 0; i < n; i++) {
        // Each sample adds to every entry of the normal matrix, whose size
        // the degree sets.
        ql_loop_turn(m * m);
        powers[m - 1] = 1;
        // Fills the powers from the constant term backwards, highest power first: x = 3 with
        // degree 2 gives 9, 3, 1. The coefficients come out in that same order, the one polyval
        // reads. The test decrements after comparing, so the unsigned k ends the loop at zero.
        for (size_t k = m - 1; k-- > 0;) {
            powers[k] = powers[k + 1] * x[i];
        }
        for (size_t r = 0; r < m; r++) {
            for (size_t c = 0; c < m; c++) {
                ata[r * m + c] += powers[r] * powers[c];
            }
            aty[r] += powers[r] * y[i];
        }
    }
    m_del(powers);
    // The solution replaces the right-hand side, so aty holds the coefficients afterwards. A false
    // result means the system could not be solved.
    if (!ulab_matrix_solve(ata, aty, m, 1)) {
        ql_raise_msg(&ql_type_ValueError, QL_MSG(ulab_singular_matrix));
    }
    return float_array(aty, m);
}
QL_DEFINE_CONST_FUN_OBJ_3(ulab_polyfit_obj, polyfit);

static ql_obj_t polyval(ql_obj_t p_in, ql_obj_t x_in) {
    ulab_ndarray_t *pa = vector_of(p_in);
    double *p = ulab_ndarray_to_doubles(pa);
    // Horner's rule, highest power first: coefficients 2, 3, 4 at x = 5 go 2, 13, 69. With no
    // coefficients the value is 0. The lambda serves both the single number and the array below.
    auto horner = [&](double x) {
        ql_loop_turn(pa->len);
        double s = 0;
        for (size_t i = 0; i < pa->len; i++) {
            s = s * x + p[i];
        }
        return s;
    };
    if (ql_obj_is_small_int(x_in) || ql_obj_is_float(x_in)) {
        return ql_obj_new_float((ql_float_t)horner(ql_obj_get_float(x_in)));
    }
    ulab_ndarray_t *x = ulab_ndarray_from_obj(x_in, 0);
    double *xs = ulab_ndarray_to_doubles(x);
    // Integer coefficients at integer points stay integers, as in NumPy.
    uint8_t dtype = ulab_promote(pa->dtype, x->dtype);
    // Bool coefficients at bool points would give a bool result, which cannot hold the sums, so
    // float is used.
    ulab_ndarray_t *r = ulab_ndarray_new(dtype == ULAB_BOOL ? ULAB_FLOAT : dtype, x->ndim, x->shape);
    for (size_t i = 0; i < x->len; i++) {
        ulab_store(r->dtype, ulab_ndarray_data(r) + i * r->itemsize, horner(xs[i]));
    }
    return QL_OBJ_FROM_PTR(r);
}
QL_DEFINE_CONST_FUN_OBJ_2(ulab_polyval_obj, polyval);

static ql_obj_t trapz(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_y, ARG_x, ARG_dx };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_y, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_x, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_dx, QL_ARG_OBJ, {.u_obj = QL_OBJ_NEW_SMALL_INT(1)}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ulab_ndarray_t *ya = vector_of(args[ARG_y].u_obj);
    double *y = ulab_ndarray_to_doubles(ya);
    double *x = nullptr;
    if (args[ARG_x].u_obj != ql_const_none) {
        ulab_ndarray_t *xa = vector_of(args[ARG_x].u_obj);
        if (xa->len != ya->len) {
            ql_raise_ValueError(QL_MSG(ulab_operands_could_not_be_broadcast));
        }
        x = ulab_ndarray_to_doubles(xa);
    }
    double dx = ql_obj_get_float(args[ARG_dx].u_obj), s = 0;
    for (size_t i = 1; i < ya->len; i++) {
        // Adds a trapezoid for each neighbouring pair, its width taken from x when given and
        // otherwise dx: y = 1, 2, 3 with dx = 1 gives 1.5 + 2.5 = 4. Fewer than two samples leave
        // the sum at 0.
        s += (x ? x[i] - x[i - 1] : dx) * (y[i] + y[i - 1]) / 2;
    }
    return ql_obj_new_float((ql_float_t)s);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_trapz_obj, 1, trapz);

static ql_obj_t cross(ql_obj_t a_in, ql_obj_t b_in) {
    ulab_ndarray_t *a = vector_of(a_in), *b = vector_of(b_in);
    if ((a->len != 2 && a->len != 3) || (b->len != 2 && b->len != 3)) {
        ql_raise_ValueError(QL_MSG(ulab_cross_dimension));
    }
    double *x = ulab_ndarray_to_doubles(a), *y = ulab_ndarray_to_doubles(b);
    // A two-item vector is treated as lying in the plane, with a third component of 0, so one
    // formula serves the mixed lengths too.
    double u[3] = {x[0], x[1], a->len == 3 ? x[2] : 0}, v[3] = {y[0], y[1], b->len == 3 ? y[2] : 0};
    double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    // Two plane vectors have a product with just a third component, returned as a float: (1, 2)
    // and (3, 4) give 1 * 4 - 2 * 3 = -2.
    if (a->len == 2 && b->len == 2) {
        return ql_obj_new_float((ql_float_t)c[2]);
    }
    uint8_t dtype = ulab_promote(a->dtype, b->dtype);
    ulab_ndarray_t *r = ulab_ndarray_new_1d(dtype == ULAB_BOOL ? ULAB_FLOAT : dtype, 3);
    for (size_t i = 0; i < 3; i++) {
        ulab_store(r->dtype, ulab_ndarray_data(r) + i * r->itemsize, c[i]);
    }
    return QL_OBJ_FROM_PTR(r);
}
QL_DEFINE_CONST_FUN_OBJ_2(ulab_cross_obj, cross);

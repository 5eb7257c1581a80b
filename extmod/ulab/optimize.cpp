// The module ulab.scipy.optimize: roots by bisection and by Newton's (or
// the secant) method, and minimisation by the Nelder-Mead simplex.
#include <algorithm>
#include <cmath>

#include "extmod/ulab/ulab.h"
#include "extmod/ulab/ndarray.h"
#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/translate.h"

// Searches for roots and minima by calling a Python function repeatedly and steering on the
// numbers it returns. The solvers keep their state in local doubles, while call_scalar and
// call_point convert each trial point to a Python object and the answer back. Each entry point
// parses its arguments, evaluates its starting points and then loops at most maxiter times.
// Running out of iterations is an error for newton, whereas bisect and fmin return the point they
// have reached. The table at the end publishes the three functions as a module, and nothing is
// kept between calls.
static double call_scalar(ql_obj_t f, double x) {
    return ql_obj_get_float(ql_call_function_1(f, ql_obj_new_float((ql_float_t)x)));
}

static ql_obj_t bisect(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // These indices must follow the order of allowed_args, because the parsed values are looked up
    // by position.
    enum { ARG_f, ARG_a, ARG_b, ARG_xtol, ARG_maxiter };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_f, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_a, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_b, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_xtol, QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_maxiter, QL_ARG_INT, {.u_int = 100}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t f = args[ARG_f].u_obj;
    double a = ql_obj_get_float(args[ARG_a].u_obj), b = ql_obj_get_float(args[ARG_b].u_obj);
    // QL_OBJ_NULL marks an argument that was not given, so the default can be set here as a
    // double.
    double xtol = args[ARG_xtol].u_obj == QL_OBJ_NULL ? 2e-12 : ql_obj_get_float(args[ARG_xtol].u_obj);
    double fa = call_scalar(f, a), fb = call_scalar(f, b);
    // A positive product means both ends lie on the same side of zero, so no sign change is known
    // to lie between them. A zero at either end passes this test and is returned just below as the
    // root.
    if (fa * fb > 0) {
        ql_raise_ValueError(QL_MSG(ulab_f_a_and_f_b_same_sign));
    }
    if (fa == 0) {
        return ql_obj_new_float((ql_float_t)a);
    }
    if (fb == 0) {
        return ql_obj_new_float((ql_float_t)b);
    }
    // Starting at a gives a defined answer when maxiter is zero and the loop never runs.
    double mid = a;
    for (ql_int_t i = 0; i < args[ARG_maxiter].u_int; i++) {
        mid = (a + b) / 2;
        double fm = call_scalar(f, mid);
        // Stops on an exact root or once half the interval is below xtol. Leaving the loop through
        // maxiter raises nothing, and the last midpoint is returned.
        if (fm == 0 || (b - a) / 2 < xtol) {
            break;
        }
        // Keeps the root between a and b by replacing the end whose sign matches the midpoint. For
        // x*x - 2 on 0..2, the midpoint 1 gives -1 like the left end, so a becomes 1; then 1.5
        // gives 0.25 and b becomes 1.5. fa changes with a, and no value is needed for b.
        if ((fm < 0) == (fa < 0)) {
            a = mid;
            fa = fm;
        } else {
            b = mid;
        }
    }
    return ql_obj_new_float((ql_float_t)mid);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bisect_obj, 3, bisect);

static ql_obj_t newton(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_func, ARG_x0, ARG_fprime, ARG_tol, ARG_maxiter };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_func, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_x0, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_fprime, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_tol, QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_maxiter, QL_ARG_INT, {.u_int = 50}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t f = args[ARG_func].u_obj, fprime = args[ARG_fprime].u_obj;
    double tol = args[ARG_tol].u_obj == QL_OBJ_NULL ? 1.48e-8 : ql_obj_get_float(args[ARG_tol].u_obj);
    double x = ql_obj_get_float(args[ARG_x0].u_obj);
    // With a derivative this is Newton's method; without one the secant method further down
    // estimates the slope from two points.
    if (fprime != ql_const_none) {
        for (ql_int_t i = 0; i < args[ARG_maxiter].u_int; i++) {
            double fx = call_scalar(f, x), d = call_scalar(fprime, x);
            // Checked before the derivative, so that a root where the slope is also zero is
            // returned and does not raise.
            if (fx == 0) {
                return ql_obj_new_float((ql_float_t)x);
            }
            if (d == 0) {
                ql_raise_RuntimeError(QL_MSG(ulab_derivative_was_zero));
            }
            // Follows the tangent to its zero: for x*x - 2 at x = 1 the value is -1 and the slope
            // 2, so the next point is 1.5. The tolerance applies to the length of this step and
            // not to the function value.
            double next = x - fx / d;
            if (std::fabs(next - x) < tol) {
                return ql_obj_new_float((ql_float_t)next);
            }
            x = next;
        }
        ql_raise_RuntimeError(QL_MSG(ulab_failed_to_converge));
    }
    // The secant method from x0 and a point beside it, as SciPy starts it.
    double x0 = x, x1 = x * (1 + 1e-4) + (x >= 0 ? 1e-4 : -1e-4);
    // The second point lies a little farther from zero than x0: 1 gives 1.0002, -1 gives -1.0002,
    // and 0 gives 0.0001, where scaling alone would leave the two points equal.
    double f0 = call_scalar(f, x0), f1 = call_scalar(f, x1);
    if (std::fabs(f1) < std::fabs(f0)) {
        std::swap(x0, x1);
        std::swap(f0, f1);
    }
    for (ql_int_t i = 0; i < args[ARG_maxiter].u_int; i++) {
        // Equal values make the secant flat, with no crossing to follow, and the formula below
        // would divide by zero. The midpoint of the two points is returned.
        if (f1 == f0) {
            return ql_obj_new_float((ql_float_t)((x1 + x0) / 2));
        }
        // Both forms give the same crossing, but each divides by the larger value, which keeps the
        // ratio within -1..1 and the divisor nonzero. With f(1) = -1 and f(2) = 2, the first form
        // gives (0.5 * 2 + 1) / 1.5, about 1.333.
        double next = std::fabs(f1) > std::fabs(f0) ? (-f0 / f1 * x1 + x0) / (1 - f0 / f1)
                                                     : (-f1 / f0 * x0 + x1) / (1 - f1 / f0);
        if (std::fabs(next - x1) < tol) {
            return ql_obj_new_float((ql_float_t)next);
        }
        x0 = x1;
        f0 = f1;
        x1 = next;
        f1 = call_scalar(f, x1);
    }
    ql_raise_RuntimeError(QL_MSG(ulab_failed_to_converge));
}
static QL_DEFINE_CONST_FUN_OBJ_KW(newton_obj, 2, newton);

// f at the point x (n coordinates): a float argument when n is 1 and x0
// was a number, else a float array.
static double call_point(ql_obj_t f, const double *x, size_t n, bool scalar) {
    if (scalar) {
        return call_scalar(f, x[0]);
    }
    // A new array is made for each call, so a function that keeps or changes its argument cannot
    // disturb the simplex. The coordinates are rounded to 4-byte floats on the way, while the
    // simplex stays in doubles.
    ulab_ndarray_t *p = ulab_ndarray_new_1d(ULAB_FLOAT, n);
    for (size_t i = 0; i < n; i++) {
        ulab_store(ULAB_FLOAT, ulab_ndarray_data(p) + 4 * i, x[i]);
    }
    return ql_obj_get_float(ql_call_function_1(f, QL_OBJ_FROM_PTR(p)));
}

static ql_obj_t fmin(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_func, ARG_x0, ARG_xtol, ARG_ftol, ARG_maxiter };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_func, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_x0, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_xtol, QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_ftol, QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_maxiter, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t f = args[ARG_func].u_obj;
    // Decides how the function is called, not what fmin returns: the result is an array even when
    // x0 was a number.
    bool scalar = ql_obj_is_small_int(args[ARG_x0].u_obj) || ql_obj_is_float(args[ARG_x0].u_obj);
    ulab_ndarray_t *x0 = ulab_ndarray_from_obj(args[ARG_x0].u_obj, ULAB_FLOAT);
    size_t n = x0->len;
    if (n == 0) {
        ql_raise_ValueError(QL_MSG(ulab_expected_non_empty_vector));
    }
    double xtol = args[ARG_xtol].u_obj == QL_OBJ_NULL ? 1e-4 : ql_obj_get_float(args[ARG_xtol].u_obj);
    double ftol = args[ARG_ftol].u_obj == QL_OBJ_NULL ? 1e-4 : ql_obj_get_float(args[ARG_ftol].u_obj);
    ql_int_t maxiter = args[ARG_maxiter].u_obj == ql_const_none ? (ql_int_t)(200 * n)
                                                                 : ql_obj_get_int(args[ARG_maxiter].u_obj);
    // The simplex of n + 1 points as SciPy starts it: x0 and x0 with one
    // coordinate raised by 5% (0.00025 where it is zero).
    double *sim = m_new<double>((n + 1) * n), *fs = m_new<double>(n + 1);
    double *start = ulab_ndarray_to_doubles(x0);
    for (size_t k = 0; k <= n; k++) {
        for (size_t j = 0; j < n; j++) {
            sim[k * n + j] = start[j];
        }
        if (k > 0) {
            // Vertex k moves coordinate k - 1, so that the points span all n directions. From x0 =
            // (2, 0) the rows are (2, 0), (2.1, 0) and (2, 0.00025).
            double &v = sim[k * n + k - 1];
            v = v != 0 ? v * 1.05 : 0.00025;
        }
        fs[k] = call_point(f, sim + k * n, n, scalar);
    }
    double *centre = m_new<double>(n), *xr = m_new<double>(n), *xe = m_new<double>(n), *xc = m_new<double>(n);
    size_t *order = m_new<size_t>(n + 1);
    double *tmp = m_new<double>((n + 1) * n), *ftmp = m_new<double>(n + 1);
    // Puts the rows in ascending order of function value, so row 0 is the best and row n the
    // worst; the steps below depend on that. The stable sort leaves equal values in their present
    // order. Rows are gathered in tmp and copied back, because sorting in place would overwrite
    // rows still to be read.
    auto sort_simplex = [&]() {
        for (size_t k = 0; k <= n; k++) {
            order[k] = k;
        }
        std::stable_sort(order, order + n + 1, [&](size_t p, size_t q) { return fs[p] < fs[q]; });
        for (size_t k = 0; k <= n; k++) {
            for (size_t j = 0; j < n; j++) {
                tmp[k * n + j] = sim[order[k] * n + j];
            }
            ftmp[k] = fs[order[k]];
        }
        for (size_t k = 0; k < (n + 1) * n; k++) {
            sim[k] = tmp[k];
        }
        for (size_t k = 0; k <= n; k++) {
            fs[k] = ftmp[k];
        }
    };
    sort_simplex();
    for (ql_int_t iter = 0; iter < maxiter; iter++) {
        double xspread = 0, fspread = 0;
        for (size_t k = 1; k <= n; k++) {
            fspread = std::fmax(fspread, std::fabs(fs[0] - fs[k]));
            for (size_t j = 0; j < n; j++) {
                xspread = std::fmax(xspread, std::fabs(sim[k * n + j] - sim[j]));
            }
        }
        // Both spreads, measured from the best vertex, must be small: a flat stretch alone, or a
        // tiny simplex on a steep slope, does not end the search.
        if (xspread <= xtol && fspread <= ftol) {
            break;
        }
        // The centre averages rows 0 to n - 1, leaving out the worst vertex that is about to be
        // moved.
        for (size_t j = 0; j < n; j++) {
            centre[j] = 0;
            for (size_t k = 0; k < n; k++) {
                centre[j] += sim[k * n + j] / (double)n;
            }
        }
        double *worst = sim + n * n;
        for (size_t j = 0; j < n; j++) {
            // Mirrors the worst vertex through the centre. In one dimension with centre 1 and
            // worst 3, this reflection is -1, the expansion below -3, the outside contraction 0
            // and the inside contraction 2.
            xr[j] = 2 * centre[j] - worst[j];
        }
        double fr = call_point(f, xr, n, scalar);
        bool shrink = false;
        if (fr < fs[0]) {
            for (size_t j = 0; j < n; j++) {
                xe[j] = 3 * centre[j] - 2 * worst[j];
            }
            double fe = call_point(f, xe, n, scalar);
            // The expansion is kept when it beats the reflection; otherwise the reflection,
            // already better than the best vertex, is taken.
            double *keep = fe < fr ? xe : xr;
            for (size_t j = 0; j < n; j++) {
                worst[j] = keep[j];
            }
            fs[n] = fe < fr ? fe : fr;
        } else if (fr < fs[n - 1]) {
            for (size_t j = 0; j < n; j++) {
                worst[j] = xr[j];
            }
            fs[n] = fr;
        } else {
            // The reflection was no better than the second worst vertex. If it still beats the
            // worst, the contraction is tried on its side of the centre, otherwise on the worst
            // vertex's side.
            bool outside = fr < fs[n];
            for (size_t j = 0; j < n; j++) {
                xc[j] = outside ? 1.5 * centre[j] - 0.5 * worst[j] : 0.5 * centre[j] + 0.5 * worst[j];
            }
            double fc = call_point(f, xc, n, scalar);
            if (outside ? fc <= fr : fc < fs[n]) {
                for (size_t j = 0; j < n; j++) {
                    worst[j] = xc[j];
                }
                fs[n] = fc;
            } else {
                shrink = true;
            }
        }
        if (shrink) {
            // No trial point helped, so the other vertices move halfway towards the best one. Row
            // 0 stays where it is and keeps its value; the n moved rows are evaluated again.
            for (size_t k = 1; k <= n; k++) {
                for (size_t j = 0; j < n; j++) {
                    sim[k * n + j] = sim[j] + 0.5 * (sim[k * n + j] - sim[j]);
                }
                fs[k] = call_point(f, sim + k * n, n, scalar);
            }
        }
        sort_simplex();
    }
    ulab_ndarray_t *r = ulab_ndarray_new_1d(ULAB_FLOAT, n);
    // Row 0 is the best vertex after the last sort, whether the loop ended by tolerance or by
    // maxiter.
    for (size_t j = 0; j < n; j++) {
        ulab_store(ULAB_FLOAT, ulab_ndarray_data(r) + 4 * j, sim[j]);
    }
    return QL_OBJ_FROM_PTR(r);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(fmin_obj, 2, fmin);

static const ql_rom_map_elem_t optimize_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_optimize)},
    {QL_ROM_QSTR(QL_QSTR_bisect), QL_ROM_PTR(&bisect_obj)},
    {QL_ROM_QSTR(QL_QSTR_newton), QL_ROM_PTR(&newton_obj)},
    {QL_ROM_QSTR(QL_QSTR_fmin), QL_ROM_PTR(&fmin_obj)},
};
static QL_DEFINE_CONST_DICT(optimize_globals, optimize_globals_table);
// The cast drops const to fit the type of the field; the dictionary is still constant data and
// must not be written through it.
const ql_obj_module_t ql_module_ulab_scipy_optimize = {{&ql_type_module},
                                                       const_cast<ql_obj_dict_t *>(&optimize_globals)};
QL_REGISTER_MODULE(QL_QSTR_ulab_dot_scipy_dot_optimize, ql_module_ulab_scipy_optimize);

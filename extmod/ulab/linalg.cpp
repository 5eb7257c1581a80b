// The module ulab.numpy.linalg: determinant, inverse, norms, eigenvalues
// of symmetric matrices (Jacobi rotations), Cholesky and QR (Householder)
// factorisations.
#include <cmath>
#include <algorithm>
#include <cstring>

#include "extmod/ulab/lines.h"
#include "extmod/ulab/matrix.h"
#include "extmod/ulab/ulab.h"
#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/loopcheck.h"
#include "py/runtime.h"
#include "py/translate.h"

// Dense linear algebra on blocks of doubles in row-major order: item (i, j) of a matrix with n
// columns sits at i * n + j. Arguments are converted on entry, and det, eig and qr then overwrite
// their working blocks in place. inv leaves the elimination to ulab_matrix_solve, while norm works
// on lines and not on a matrix. Input a method rejects, such as a singular matrix in inv, raises
// ValueError. The constant table at the end publishes the functions as a module.
static ql_obj_t det(ql_obj_t m_in) {
    size_t n;
    double *a = ulab_matrix_square_of(m_in, &n);
    double d = 1;
    // Elimination to an upper triangle: d collects the pivots and changes sign with each row swap.
    // For [[0, 2], [3, 4]] the rows swap (d = -1), then d becomes -1 * 3 = -3 and -3 * 2 = -6.
    // With n of 0 the loop is skipped and the result is 1.
    for (size_t col = 0; col < n; col++) {
        size_t pivot = col;
        for (size_t r = col + 1; r < n; r++) {
            if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) {
                pivot = r;
            }
        }
        // The largest item left in the column is zero, so the determinant is too; returning here
        // also keeps a zero out of the division below. The test is exact, unlike the relative
        // threshold of ulab_matrix_solve.
        if (a[pivot * n + col] == 0) {
            return ql_obj_new_float(0);
        }
        if (pivot != col) {
            for (size_t k = 0; k < n; k++) {
                std::swap(a[pivot * n + k], a[col * n + k]);
            }
            d = -d;
        }
        d *= a[col * n + col];
        for (size_t r = col + 1; r < n; r++) {
            ql_loop_turn(n - col);
            double f = a[r * n + col] / a[col * n + col];
            for (size_t k = col; k < n; k++) {
                a[r * n + k] -= f * a[col * n + k];
            }
        }
    }
    return ql_obj_new_float((ql_float_t)d);
}
static QL_DEFINE_CONST_FUN_OBJ_1(det_obj, det);

static ql_obj_t inv(ql_obj_t m_in) {
    size_t n;
    double *a = ulab_matrix_square_of(m_in, &n);
    double *b = m_new<double>(n * n + 1);
    for (size_t i = 0; i < n; i++) {
        // Only the diagonal is written, so the zeros around it have to come with the block from
        // m_new.
        b[i * n + i] = 1;
    }
    if (!ulab_matrix_solve(a, b, n, n)) {
        ql_raise_ValueError(QL_MSG(ulab_singular_matrix));
    }
    return ulab_matrix_new(b, n, n);
}
static QL_DEFINE_CONST_FUN_OBJ_1(inv_obj, inv);

// The 2-norm of vectors, the Frobenius norm of matrices; along an axis,
// the 2-norm of each line.
static ql_obj_t norm(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_x, ARG_axis };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_x, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_axis, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ulab_lines_t lines;
    ulab_lines_of(args[ARG_x].u_obj, args[ARG_axis].u_obj, &lines);
    // The extra item keeps the size above zero when there are no lines. A line without items sums
    // to 0 and has norm 0.
    double *values = m_new<double>(lines.count + 1);
    for (size_t i = 0; i < lines.count; i++) {
        double s = 0;
        for (size_t j = 0; j < lines.len; j++) {
            double v = lines.data[i * lines.len + j];
            s += v * v;
        }
        values[i] = std::sqrt(s);
    }
    return ulab_lines_reduced(&lines, ULAB_FLOAT, values);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(norm_obj, 1, norm);

// Jacobi rotations until the off-diagonal items vanish; the eigenvalues
// come back in ascending order with their vectors as columns.
static ql_obj_t eig(ql_obj_t m_in) {
    size_t n;
    double *a = ulab_matrix_square_of(m_in, &n);
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < i; j++) {
            double x = a[i * n + j], y = a[j * n + i];
            // The tolerance is relative, since mirrored items may differ by rounding: 1 and
            // 1.000001 pass (difference 1e-6, limit about 2e-6), 1 and 1.00001 raise. The 1e-30
            // lets pairs of almost vanishing items through.
            if (std::fabs(x - y) > 1e-6 * (std::fabs(x) + std::fabs(y) + 1e-30)) {
                ql_raise_ValueError(QL_MSG(ulab_input_matrix_asymmetric));
            }
        }
    }
    double *v = m_new<double>(n * n + 1);
    for (size_t i = 0; i < n; i++) {
        v[i * n + i] = 1;
    }
    // One sweep rotates each pair p < q once. A rotation can make items zeroed earlier nonzero
    // again, so sweeps repeat until the squares above the diagonal sum to less than 1e-30; the
    // limit of 100 ends the loop if they never do.
    for (int sweep = 0; sweep < 100; sweep++) {
        double off = 0;
        for (size_t p = 0; p < n; p++) {
            ql_loop_turn(n - p);
            for (size_t q = p + 1; q < n; q++) {
                off += a[p * n + q] * a[p * n + q];
            }
        }
        if (off < 1e-30) {
            break;
        }
        for (size_t p = 0; p < n; p++) {
            for (size_t q = p + 1; q < n; q++) {
                double apq = a[p * n + q];
                // Nothing to remove for this pair, and theta would divide by zero.
                if (apq == 0) {
                    continue;
                }
                ql_loop_turn(3 * n);
                double theta = (a[q * n + q] - a[p * n + p]) / (2 * apq);
                // The tangent of the rotation angle, as the smaller root of t * t + 2 * theta * t
                // - 1 = 0. For [[2, 1], [1, 2]] theta is 0, t is 1, c and s are about 0.707, and
                // the diagonal becomes 1 and 3. A theta of 0 must count as positive here: a t of 0
                // would rotate nothing.
                double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                double c = 1 / std::sqrt(t * t + 1), s = t * c;
                // Columns p and q first, then rows p and q of that result: the eigenvalues are
                // kept only if both are done with the same c and s.
                for (size_t k = 0; k < n; k++) {
                    double akp = a[k * n + p], akq = a[k * n + q];
                    a[k * n + p] = c * akp - s * akq;
                    a[k * n + q] = s * akp + c * akq;
                }
                for (size_t k = 0; k < n; k++) {
                    double apk = a[p * n + k], aqk = a[q * n + k];
                    a[p * n + k] = c * apk - s * aqk;
                    a[q * n + k] = s * apk + c * aqk;
                }
                // v takes the column step alone, so its column k ends as the eigenvector for item
                // k of a's diagonal.
                for (size_t k = 0; k < n; k++) {
                    double vkp = v[k * n + p], vkq = v[k * n + q];
                    v[k * n + p] = c * vkp - s * vkq;
                    v[k * n + q] = s * vkp + c * vkq;
                }
            }
        }
    }
    // Sort by eigenvalue, carrying the columns along.
    double *w = m_new<double>(n + 1), *vs = m_new<double>(n * n + 1);
    size_t *order = m_new<size_t>(n + 1);
    for (size_t i = 0; i < n; i++) {
        order[i] = i;
    }
    // Column numbers are sorted, not values, so that w and the columns of vs are picked in one
    // order and each value keeps its vector.
    std::sort(order, order + n, [a, n](size_t x, size_t y) { return a[x * n + x] < a[y * n + y]; });
    for (size_t j = 0; j < n; j++) {
        w[j] = a[order[j] * n + order[j]];
        for (size_t i = 0; i < n; i++) {
            vs[i * n + j] = v[i * n + order[j]];
        }
    }
    ulab_ndarray_t *wa = ulab_ndarray_new_1d(ULAB_FLOAT, n);
    for (size_t i = 0; i < n; i++) {
        ulab_store(ULAB_FLOAT, ulab_ndarray_data(wa) + 4 * i, w[i]);
    }
    ql_obj_t pair[2] = {QL_OBJ_FROM_PTR(wa), ulab_matrix_new(vs, n, n)};
    return ql_obj_new_tuple(2, pair);
}
static QL_DEFINE_CONST_FUN_OBJ_1(eig_obj, eig);

// Builds the lower triangle l with l l' = m, column by column, reading only the diagonal of a and
// the items below it. For [[4, 2], [2, 5]] the items are sqrt(4) = 2, 2 / 2 = 1 and sqrt(5 - 1) =
// 2. Items above the diagonal of l are not written and rely on m_new for their zeros.
static ql_obj_t cholesky(ql_obj_t m_in) {
    size_t n;
    double *a = ulab_matrix_square_of(m_in, &n);
    double *l = m_new<double>(n * n + 1);
    for (size_t j = 0; j < n; j++) {
        double s = a[j * n + j];
        for (size_t k = 0; k < j; k++) {
            s -= l[j * n + k] * l[j * n + k];
        }
        // Negated so that a NaN is refused along with zero and negative values. Past this test the
        // root is positive and can divide the rest of the column.
        if (!(s > 0)) {
            ql_raise_ValueError(QL_MSG(ulab_matrix_not_positive_definite));
        }
        l[j * n + j] = std::sqrt(s);
        for (size_t i = j + 1; i < n; i++) {
            ql_loop_turn(j + 1);
            double t = a[i * n + j];
            for (size_t k = 0; k < j; k++) {
                t -= l[i * n + k] * l[j * n + k];
            }
            l[i * n + j] = t / l[j * n + j];
        }
    }
    return ulab_matrix_new(l, n, n);
}
static QL_DEFINE_CONST_FUN_OBJ_1(cholesky_obj, cholesky);

// Householder reflections with the signs LAPACK chooses, so that q and r
// come out as NumPy's do.
static ql_obj_t qr(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_a, ARG_mode };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_a, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_mode, QL_ARG_OBJ, {.u_obj = QL_OBJ_NEW_QSTR(QL_QSTR_reduced)}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    qstr mode = ql_obj_str_get_qstr(args[ARG_mode].u_obj);
    if (mode != QL_QSTR_reduced && mode != QL_QSTR_complete) {
        ql_raise_ValueError(QL_MSG(ulab_mode_must_be_reduced_or_complete));
    }
    size_t m, n;
    double *r = ulab_matrix_of(args[ARG_a].u_obj, &m, &n);
    double *q = m_new<double>(m * m + 1);
    for (size_t i = 0; i < m; i++) {
        q[i * m + i] = 1;
    }
    double *v = m_new<double>(m + 1);
    // The last row has nothing below it to clear, so a 4 x 2 matrix takes 2 steps and a 2 x 4
    // matrix 1. With no rows m - 1 wraps round, which the next test corrects.
    size_t steps = m - 1 < n ? m - 1 : n;
    if (m == 0) {
        steps = 0;
    }
    for (size_t k = 0; k < steps; k++) {
        double norm = 0;
        for (size_t i = k; i < m; i++) {
            norm += r[i * n + k] * r[i * n + k];
        }
        norm = std::sqrt(norm);
        if (norm == 0) {
            continue;
        }
        double alpha = r[k * n + k];
        // beta takes the sign opposite to alpha, so that alpha - beta adds magnitudes and loses no
        // digits. For the column (3, 4) beta is -5, v is (8, 4) and vv is 80; the reflection
        // subtracts 2 * 40 / 80 = 1 times v and leaves (-5, 0).
        double beta = alpha >= 0 ? -norm : norm;
        for (size_t i = 0; i < m; i++) {
            v[i] = i < k ? 0 : r[i * n + k];
        }
        v[k] -= beta;
        double vv = 0;
        for (size_t i = k; i < m; i++) {
            vv += v[i] * v[i];
        }
        if (vv == 0) {
            continue;
        }
        // r = (I - 2vv'/v'v) r, q = q (I - 2vv'/v'v)
        for (size_t j = 0; j < n; j++) {
            ql_loop_turn(2 * (m - k));
            double s = 0;
            for (size_t i = k; i < m; i++) {
                s += v[i] * r[i * n + j];
            }
            s = 2 * s / vv;
            for (size_t i = k; i < m; i++) {
                r[i * n + j] -= s * v[i];
            }
        }
        // A reflection is its own inverse, so applying it to r from the left and to q from the
        // right keeps q r equal to the input.
        for (size_t i = 0; i < m; i++) {
            ql_loop_turn(2 * (m - k));
            double s = 0;
            for (size_t j = k; j < m; j++) {
                s += q[i * m + j] * v[j];
            }
            s = 2 * s / vv;
            for (size_t j = k; j < m; j++) {
                q[i * m + j] -= s * v[j];
            }
        }
    }
    // The reflections leave rounding residue below the diagonal; r is made exactly triangular.
    for (size_t i = 0; i < m; i++) {
        for (size_t j = 0; j < n && j < i; j++) {
            r[i * n + j] = 0;
        }
    }
    // For a 4 x 2 input, reduced gives q as 4 x 2 and r as 2 x 2, complete gives 4 x 4 and 4 x 2.
    // With n >= m both modes give the same shapes.
    size_t k = mode == QL_QSTR_reduced && n < m ? n : m;
    double *qk = m_new<double>(m * k + 1);
    for (size_t i = 0; i < m; i++) {
        for (size_t j = 0; j < k; j++) {
            qk[i * k + j] = q[i * m + j];
        }
    }
    // q had to be copied because its rows get shorter; r keeps its row length n, so its first k
    // rows are simply the start of the block.
    ql_obj_t pair[2] = {ulab_matrix_new(qk, m, k), ulab_matrix_new(r, k, n)};
    return ql_obj_new_tuple(2, pair);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(qr_obj, 1, qr);

static const ql_rom_map_elem_t linalg_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_linalg)},
    {QL_ROM_QSTR(QL_QSTR_det), QL_ROM_PTR(&det_obj)},
    {QL_ROM_QSTR(QL_QSTR_inv), QL_ROM_PTR(&inv_obj)},
    {QL_ROM_QSTR(QL_QSTR_norm), QL_ROM_PTR(&norm_obj)},
    {QL_ROM_QSTR(QL_QSTR_eig), QL_ROM_PTR(&eig_obj)},
    {QL_ROM_QSTR(QL_QSTR_cholesky), QL_ROM_PTR(&cholesky_obj)},
    {QL_ROM_QSTR(QL_QSTR_qr), QL_ROM_PTR(&qr_obj)},
};
static QL_DEFINE_CONST_DICT(linalg_globals, linalg_globals_table);
const ql_obj_module_t ql_module_ulab_numpy_linalg = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&linalg_globals)};
QL_REGISTER_MODULE(QL_QSTR_ulab_dot_numpy_dot_linalg, ql_module_ulab_numpy_linalg);

// Dense matrices of doubles: conversion and Gaussian elimination.
#include <cmath>

#include "extmod/ulab/matrix.h"
#include "py/loopcheck.h"
#include "py/runtime.h"
#include "py/translate.h"

// Converts matrix arguments to row-major doubles and back, and solves linear systems on such
// blocks. The two converters check the shape and raise ValueError, so the solver takes its sizes
// on trust and reports only a singular matrix, through its return value. The solver works inside
// the caller's blocks: a is used up and b becomes the solution.
double *ulab_matrix_of(ql_obj_t obj, size_t *rows, size_t *cols) {
    ulab_ndarray_t *a = ulab_ndarray_from_obj(obj, 0);
    if (a->ndim != 2) {
        ql_raise_ValueError(QL_MSG(ulab_input_must_be_2d));
    }
    *rows = (size_t)a->shape[0];
    *cols = (size_t)a->shape[1];
    return ulab_ndarray_to_doubles(a);
}

double *ulab_matrix_square_of(ql_obj_t obj, size_t *n) {
    size_t rows, cols;
    double *m = ulab_matrix_of(obj, &rows, &cols);
    if (rows != cols) {
        ql_raise_ValueError(QL_MSG(ulab_input_must_be_square));
    }
    *n = rows;
    return m;
}

ql_obj_t ulab_matrix_new(const double *m, size_t rows, size_t cols) {
    ql_int_t shape[2] = {(ql_int_t)rows, (ql_int_t)cols};
    ulab_ndarray_t *r = ulab_ndarray_new(ULAB_FLOAT, 2, shape);
    float *out = reinterpret_cast<float *>(ulab_ndarray_data(r));
    for (size_t i = 0; i < rows * cols; i++) {
        out[i] = (float)m[i];
    }
    return QL_OBJ_FROM_PTR(r);
}

bool ulab_matrix_solve(double *a, double *b, size_t n, size_t nrhs) {
    double scale = 0;
    for (size_t i = 0; i < n * n; i++) {
        scale = std::fmax(scale, std::fabs(a[i]));
    }
    // Pivots are judged against the largest item, so scaling a matrix doesn't change the verdict.
    // [[1, 2], [2, 4]] leaves a second pivot of 0, not above 4e-12, and fails; an all-zero matrix
    // fails because 0 is not above 0.
    double tiny = scale * 1e-12;
    for (size_t col = 0; col < n; col++) {
        size_t pivot = col;
        for (size_t r = col + 1; r < n; r++) {
            if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) {
                pivot = r;
            }
        }
        // The negated test also stops on a NaN pivot. On false, a and b may be left partly
        // eliminated.
        if (!(std::fabs(a[pivot * n + col]) > tiny)) {
            return false;
        }
        if (pivot != col) {
            for (size_t k = 0; k < n; k++) {
                std::swap(a[pivot * n + k], a[col * n + k]);
            }
            for (size_t k = 0; k < nrhs; k++) {
                std::swap(b[pivot * nrhs + k], b[col * nrhs + k]);
            }
        }
        // Each row eliminated is a turn of its length (a matrix the
        // program chooses costs the cube of its size).
        for (size_t r = col + 1; r < n; r++) {
            ql_loop_turn(n - col + nrhs);
            // Kept in a local because the loop below overwrites a[r * n + col] in its first turn.
            double f = a[r * n + col] / a[col * n + col];
            for (size_t k = col; k < n; k++) {
                a[r * n + k] -= f * a[col * n + k];
            }
            for (size_t k = 0; k < nrhs; k++) {
                b[r * nrhs + k] -= f * b[col * nrhs + k];
            }
        }
    }
    // Back substitution from the last row up, since each row needs the solved rows below it.
    // Testing before the decrement lets the unsigned col reach 0 and stop.
    for (size_t col = n; col-- > 0;) {
        for (size_t k = 0; k < nrhs; k++) {
            ql_loop_turn(n - col);
            double s = b[col * nrhs + k];
            for (size_t j = col + 1; j < n; j++) {
                s -= a[col * n + j] * b[j * nrhs + k];
            }
            b[col * nrhs + k] = s / a[col * n + col];
        }
    }
    return true;
}

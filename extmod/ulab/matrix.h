// Dense matrices of doubles in row-major order: what the linear algebra,
// the polynomial fit and the triangular solvers share.
#pragma once
#include <cstddef>

#include "extmod/ulab/ndarray.h"

// A square or rectangular matrix argument as doubles; rows and cols out.
double *ulab_matrix_of(ql_obj_t obj, size_t *rows, size_t *cols);
// The same for a square matrix; n out.
double *ulab_matrix_square_of(ql_obj_t obj, size_t *n);
// A float array of rows x cols from doubles.
ql_obj_t ulab_matrix_new(const double *m, size_t rows, size_t cols);
// Solves a x = b in place for nrhs right-hand sides (b is n x nrhs) by
// elimination with partial pivoting; false when a is singular.
bool ulab_matrix_solve(double *a, double *b, size_t n, size_t nrhs);

// Work along an axis: an array's items as lines of doubles along one axis
// (or all items as one line), and arrays made back from such lines.  The
// reductions, sorts and filters are written once over a line.
#pragma once
#include "extmod/ulab/ndarray.h"

struct ulab_lines_t {
    double *data;   // count lines of len items, one after another
    size_t count;
    size_t len;
    bool flat;      // axis None: the whole array is one line
    size_t axis;
    size_t ndim;
    ql_int_t shape[ULAB_MAX_DIMS]; // the array's shape
};

// The lines of obj (an array or anything an array is made from) along
// axis (None for all items as one line).
ulab_ndarray_t *ulab_lines_of(ql_obj_t obj, ql_obj_t axis, ulab_lines_t *lines);
// An array of one value per line (the shape without the axis), or the
// Python scalar when the lines were flat.
ql_obj_t ulab_lines_reduced(const ulab_lines_t *lines, uint8_t dtype, const double *values);
// An array of lines of new_len items each, with the axis back in place
// (one-dimensional when the lines were flat).
ulab_ndarray_t *ulab_lines_result(const ulab_lines_t *lines, uint8_t dtype, const double *data, size_t new_len);

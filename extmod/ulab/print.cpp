// Printing arrays as NumPy lays them out: repr() as array([...], dtype=...)
// with commas, str() as nested brackets with spaces; arrays of more than
// a thousand items show the first and last three of each long axis.
#include "extmod/ulab/ndarray.h"
#include "py/qlprint.h"

// Walks the array recursively, one print_level call per axis, stepping a byte pointer by that
// axis's stride until no axis is left and a single item is printed. ulab_ndarray_print decides
// once, from the total item count, whether long axes may be cut, and that choice passes down
// unchanged.
#define ULAB_PRINT_THRESHOLD (1000)
#define ULAB_PRINT_EDGE (3)

static void print_item(const ql_print_t *print, const ulab_ndarray_t *a, const uint8_t *p) {
    ql_obj_print_helper(print, ulab_item_obj(a->dtype, p), PRINT_REPR);
}

static void print_level(const ql_print_t *print, const ulab_ndarray_t *a, size_t dim, const uint8_t *p, bool repr,
                        size_t indent, bool summarise) {
    // A 0-d array gets here at once and prints as a bare item without brackets.
    if (dim == a->ndim) {
        print_item(print, a, p);
        return;
    }
    const char *sep = repr ? "," : "";
    ql_print_str(print, "[");
    ql_int_t n = a->shape[dim];
    // An axis of 7 prints indexes 0, 1, 2, 4, 5, 6; one of 6 stays whole.
    bool cut = summarise && n > 2 * ULAB_PRINT_EDGE;
    for (ql_int_t i = 0; i < n; i++) {
        if (cut && i == ULAB_PRINT_EDGE) {
            ql_print_str(print, repr ? "..., " : "... ");
            i = n - ULAB_PRINT_EDGE;
        }
        print_level(print, a, dim + 1, p + i * a->strides[dim], repr, indent + 1, summarise);
        if (i + 1 < n) {
            ql_print_str(print, sep);
            if (dim + 1 < a->ndim) {
                // Rows of a 2-D array are parted by one newline, blocks of a 3-D array by two.
                for (size_t k = dim + 1; k < a->ndim; k++) {
                    ql_print_str(print, "\n");
                }
                for (size_t k = 0; k < indent + 1; k++) {
                    ql_print_str(print, " ");
                }
            } else {
                ql_print_str(print, " ");
            }
        }
    }
    ql_print_str(print, "]");
}

void ulab_ndarray_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    const ulab_ndarray_t *a = ql_obj_to_ptr<const ulab_ndarray_t>(self_in);
    bool repr = kind == PRINT_REPR;
    bool summarise = a->len > ULAB_PRINT_THRESHOLD;
    if (repr) {
        ql_print_str(print, "array(");
    }
    // Six is the width of "array(", so that later rows line up with the first.
    print_level(print, a, 0, ulab_ndarray_data(a), repr, repr ? 6 : 0, summarise);
    if (repr) {
        if (a->dtype != ULAB_FLOAT) {
            ql_printf(print, ", dtype=%q", (qstr)ulab_dtype_obj(a->dtype)->name);
        }
        ql_print_str(print, ")");
    }
}

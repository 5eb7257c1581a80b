// The module ulab.scipy.signal: filtering by cascaded second-order
// sections, each in the transposed direct form II.
#include "extmod/ulab/ulab.h"
#include "extmod/ulab/matrix.h"
#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/loopcheck.h"
#include "py/runtime.h"
#include "py/translate.h"

// Filters a 1-D signal through the sections in order, each one overwriting x with its output so
// that the next takes it as input. Every section has two state values in z, carried from sample to
// sample and written back when its pass ends. The caller gets the filtered floats alone, or paired
// with the final state if zi was given.
static ql_obj_t sosfilt(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_sos, ARG_x, ARG_zi };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_sos, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_x, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_zi, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    size_t sections, cols;
    double *sos = ulab_matrix_of(args[ARG_sos].u_obj, &sections, &cols);
    if (cols != 6) {
        ql_raise_ValueError(QL_MSG(ulab_sos_must_have_six_columns));
    }
    ulab_ndarray_t *xa = ulab_ndarray_from_obj(args[ARG_x].u_obj, 0);
    if (xa->ndim != 1) {
        ql_raise_ValueError(QL_MSG(ulab_input_must_be_1d));
    }
    double *x = ulab_ndarray_to_doubles(xa);
    double *z;
    bool with_state = args[ARG_zi].u_obj != ql_const_none;
    if (with_state) {
        size_t zr, zc;
        z = ulab_matrix_of(args[ARG_zi].u_obj, &zr, &zc);
        // The state is read as z[2 * s] and z[2 * s + 1], so it needs a row of two for each
        // section.
        if (zr != sections || zc != 2) {
            ql_raise_ValueError(QL_MSG(ulab_zi_must_be_sections_by_two));
        }
    } else {
        // The extra item keeps the allocation above zero when there are no sections.
        z = m_new<double>(sections * 2 + 1);
    }
    for (size_t s = 0; s < sections; s++) {
        const double *c = sos + 6 * s;
        double a0 = c[3];
        if (a0 == 0) {
            ql_raise_ValueError(QL_MSG(ulab_first_denominator_coefficient_zero));
        }
        // Dividing by a0 lets the recurrence assume a leading denominator of 1: the row 2, 0, 0,
        // 2, -1, 0 becomes b0 = 1 and a1 = -0.5.
        double b0 = c[0] / a0, b1 = c[1] / a0, b2 = c[2] / a0, a1 = c[4] / a0, a2 = c[5] / a0;
        double z0 = z[2 * s], z1 = z[2 * s + 1];
        for (size_t i = 0; i < xa->len; i++) {
            ql_loop_turn();
            double in = x[i];
            double out = b0 * in + z0;
            // The order matters: out uses the old z0, and z0 takes the old z1 before that is
            // replaced. With b0 = 1, a1 = -0.5 and zero state, the input 1, 0 gives 1, then 0.5.
            z0 = b1 * in - a1 * out + z1;
            z1 = b2 * in - a2 * out;
            x[i] = out;
        }
        z[2 * s] = z0;
        z[2 * s + 1] = z1;
    }
    ulab_ndarray_t *y = ulab_ndarray_new_1d(ULAB_FLOAT, xa->len);
    for (size_t i = 0; i < xa->len; i++) {
        ulab_store(ULAB_FLOAT, ulab_ndarray_data(y) + 4 * i, x[i]);
    }
    if (!with_state) {
        return QL_OBJ_FROM_PTR(y);
    }
    // The returned state has the shape zi must have, so a long signal can be filtered block by
    // block by passing it back in.
    ql_obj_t pair[2] = {QL_OBJ_FROM_PTR(y), ulab_matrix_new(z, sections, 2)};
    return ql_obj_new_tuple(2, pair);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(sosfilt_obj, 2, sosfilt);

static const ql_rom_map_elem_t signal_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_signal)},
    {QL_ROM_QSTR(QL_QSTR_sosfilt), QL_ROM_PTR(&sosfilt_obj)},
};
static QL_DEFINE_CONST_DICT(signal_globals, signal_globals_table);
const ql_obj_module_t ql_module_ulab_scipy_signal = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&signal_globals)};
QL_REGISTER_MODULE(QL_QSTR_ulab_dot_scipy_dot_signal, ql_module_ulab_scipy_signal);

// The complex type: two single-precision parts.  (Arithmetic comes with the
// numbers; this is the record and its constructor.)
#include "py/obj.h"
#include "py/qlprint.h"

struct ql_obj_complex_t {
    ql_obj_base_t base;
    ql_float_t real;
    ql_float_t imag;
};

static void complex_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    ql_obj_complex_t *o = ql_obj_to_ptr<ql_obj_complex_t>(o_in);
    if (o->real == 0) {
        ql_print_float(print, o->imag, 'g', 0, '\0', -1, 99);
        ql_print_str(print, "j");
    } else {
        ql_print_str(print, "(");
        ql_print_float(print, o->real, 'g', 0, '\0', -1, 99);
        ql_print_float(print, o->imag, 'g', PRINT_FLAG_PLUS_SIGN, '\0', -1, 99);
        ql_print_str(print, "j)");
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_complex, QL_QSTR_complex, QL_TYPE_FLAG_EQ_IRREFLEXIVE | QL_TYPE_FLAG_EQ_ANY_TYPE,
                         print, complex_print);

ql_obj_t ql_obj_new_complex(ql_float_t real, ql_float_t imag) {
    ql_obj_complex_t *o = ql_obj_malloc<ql_obj_complex_t>(&ql_type_complex);
    o->real = real;
    o->imag = imag;
    return QL_OBJ_FROM_PTR(o);
}

void ql_obj_complex_get(ql_obj_t self_in, ql_float_t *real, ql_float_t *imag) {
    ql_obj_complex_t *self = ql_obj_to_ptr<ql_obj_complex_t>(self_in);
    *real = self->real;
    *imag = self->imag;
}

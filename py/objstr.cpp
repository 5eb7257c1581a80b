// str and bytes objects.  (The methods, formatting and Unicode handling come
// with the text types; this is the record, printing, equality and hashing
// the object model needs.)
#include "py/objstr.h"

#include <cstring>

#include "py/misc.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

static bool is_str_like(ql_obj_t o) {
    if (ql_obj_is_qstr(o)) {
        return true;
    }
    if (!ql_obj_is_obj(o)) {
        return false;
    }
    const ql_obj_type_t *type = ql_obj_get_type(o);
    return QL_OBJ_TYPE_HAS_SLOT(type, binary_op) && QL_OBJ_TYPE_GET_SLOT(type, binary_op) == ql_obj_str_binary_op;
}

const char *ql_obj_str_get_data_no_check(ql_obj_t self_in, size_t *len) {
    if (ql_obj_is_qstr(self_in)) {
        return (const char *)qstr_data(QL_OBJ_QSTR_VALUE(self_in), len);
    }
    ql_obj_str_t *self = ql_obj_to_ptr<ql_obj_str_t>(self_in);
    *len = self->len;
    return (const char *)self->data.get();
}

const char *ql_obj_str_get_data(ql_obj_t self_in, size_t *len) {
    if (!is_str_like(self_in)) {
        ql_raise_TypeError_varg(QL_MSG(cant_convert_implicitly), (qstr)ql_obj_get_type(self_in)->name,
                                (qstr)QL_QSTR_str);
    }
    return ql_obj_str_get_data_no_check(self_in, len);
}

const char *ql_obj_str_get_str(ql_obj_t self_in) {
    size_t len;
    return ql_obj_str_get_data(self_in, &len);
}

qstr ql_obj_str_get_qstr(ql_obj_t self_in) {
    if (ql_obj_is_qstr(self_in)) {
        return QL_OBJ_QSTR_VALUE(self_in);
    }
    if (ql_obj_is_type(self_in, &ql_type_str)) {
        ql_obj_str_t *self = ql_obj_to_ptr<ql_obj_str_t>(self_in);
        return qstr_from_strn((const char *)self->data.get(), self->len);
    }
    ql_raise_TypeError_varg(QL_MSG(cant_convert_implicitly), (qstr)ql_obj_get_type(self_in)->name, (qstr)QL_QSTR_str);
}

bool ql_obj_str_equal(ql_obj_t s1, ql_obj_t s2) {
    if (ql_obj_is_qstr(s1) && ql_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    size_t l1, l2;
    const char *d1 = ql_obj_str_get_data_no_check(s1, &l1);
    const char *d2 = ql_obj_str_get_data_no_check(s2, &l2);
    return l1 == l2 && memcmp(d1, d2, l1) == 0;
}

ql_obj_t ql_obj_new_str_copy(const ql_obj_type_t *type, const uint8_t *data, size_t len) {
    ql_obj_str_t *o = ql_obj_malloc<ql_obj_str_t>(type);
    o->len = (ql_uint_t)len;
    uint8_t *buf = static_cast<uint8_t *>(m_malloc_without_collect(m_checked_size(1, len, 1)));
    if (data != nullptr) {
        memcpy(buf, data, len);
    }
    buf[len] = '\0';
    o->data = buf;
    o->hash = qstr_compute_hash(buf, len);
    return QL_OBJ_FROM_PTR(o);
}

ql_obj_t ql_obj_new_str(const char *data, size_t len) {
    qstr q = qstr_find_strn(data, len);
    if (q != QL_QSTRnull) {
        return QL_OBJ_NEW_QSTR(q);
    }
    return ql_obj_new_str_copy(&ql_type_str, (const uint8_t *)data, len);
}

ql_obj_t ql_obj_new_bytes(const uint8_t *data, size_t len) {
    return ql_obj_new_str_copy(&ql_type_bytes, data, len);
}

static void str_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    size_t len;
    const char *data = ql_obj_str_get_data_no_check(self_in, &len);
    bool is_bytes = ql_obj_is_type(self_in, &ql_type_bytes);
    if (kind == PRINT_STR && !is_bytes) {
        print->print_strn(print->data, data, len);
        return;
    }
    if (is_bytes) {
        ql_print_str(print, "b");
    }
    ql_print_str(print, "'");
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = (uint8_t)data[i];
        if (c == '\'' || c == '\\') {
            ql_printf(print, "\\%c", c);
        } else if (c >= 0x20 && c < 0x7f) {
            print->print_strn(print->data, data + i, 1);
        } else if (c == '\n') {
            ql_print_str(print, "\\n");
        } else if (c == '\r') {
            ql_print_str(print, "\\r");
        } else if (c == '\t') {
            ql_print_str(print, "\\t");
        } else if (c < 0x80 || is_bytes) {
            ql_printf(print, "\\x%02x", c);
        } else {
            print->print_strn(print->data, data + i, 1);
        }
    }
    ql_print_str(print, "'");
}

static ql_obj_t str_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    size_t len;
    const char *data = ql_obj_str_get_data_no_check(self_in, &len);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(len != 0);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)len);
        case QL_UNARY_OP_HASH:
            if (ql_obj_is_qstr(self_in)) {
                return QL_OBJ_NEW_SMALL_INT(qstr_hash(QL_OBJ_QSTR_VALUE(self_in)));
            }
            return QL_OBJ_NEW_SMALL_INT(qstr_compute_hash((const uint8_t *)data, len));
        default:
            return QL_OBJ_NULL;
    }
}

ql_obj_t ql_obj_str_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    if (op == QL_BINARY_OP_EQUAL || op == QL_BINARY_OP_NOT_EQUAL) {
        if (!is_str_like(rhs_in) || ql_obj_get_type(lhs_in) != ql_obj_get_type(rhs_in)) {
            return QL_OBJ_NULL;
        }
        bool eq = ql_obj_str_equal(lhs_in, rhs_in);
        return ql_obj_new_bool(op == QL_BINARY_OP_EQUAL ? eq : !eq);
    }
    return QL_OBJ_NULL;
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_str, QL_QSTR_str, QL_TYPE_FLAG_JSON, print, str_print, unary_op, str_unary_op,
                         binary_op, ql_obj_str_binary_op);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_bytes, QL_QSTR_bytes, QL_TYPE_FLAG_NONE, print, str_print, unary_op, str_unary_op,
                         binary_op, ql_obj_str_binary_op);

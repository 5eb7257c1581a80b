// None.
#include "py/obj.h"
#include "py/qlprint.h"

// Prints None, written as null for JSON output and as None in other cases.
static void none_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    ql_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_NoneType, QL_QSTR_NoneType, QL_TYPE_FLAG_JSON, print, none_print);

// Name lookup: the load, store and delete of names and globals behind the
// interpreter's name opcodes, and the class-building function lookup.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/translate.h"

// Loads search dictionaries in a fixed order and take the first hit: the thread's locals, its
// globals, the VM's builtins override if set, then the constant builtins. A miss everywhere raises
// NameError. Stores and deletes go to one dictionary, locals or globals, with no fallback to the
// next.
static ql_map_elem_t *lookup_in(ql_obj_dict_t *dict, qstr qst) {
    return ql_map_lookup_qstr(&dict->map, qst);
}

ql_obj_t ql_load_name(qstr qst) {
    ql_obj_dict_t *locals = QL_STATE_THREAD(dict_locals);
    // When both are the same dictionary, ql_load_global does the only search, so a miss isn't
    // looked up twice.
    if (locals != QL_STATE_THREAD(dict_globals)) {
        ql_map_elem_t *elem = lookup_in(locals, qst);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return ql_load_global(qst);
}

ql_obj_t ql_load_global(qstr qst) {
    ql_map_elem_t *elem = lookup_in(QL_STATE_THREAD(dict_globals), qst);
    if (elem == nullptr && QL_STATE_VM(ql_module_builtins_override_dict) != nullptr) {
        elem = lookup_in(QL_STATE_VM(ql_module_builtins_override_dict), qst);
    }
    if (elem == nullptr) {
        // The cast only fits lookup_in's parameter; the table is searched here, not written.
        elem = lookup_in(const_cast<ql_obj_dict_t *>(&ql_module_builtins_globals), qst);
    }
    if (elem == nullptr) {
        ql_raise_msg_varg(&ql_type_NameError, QL_MSG(name_not_defined), qst);
    }
    return elem->value;
}

// Skips locals and globals, so a __build_class__ stored there changes nothing; an entry in the
// override dictionary replaces the builtin.
ql_obj_t ql_load_build_class(void) {
    ql_obj_dict_t *override = QL_STATE_VM(ql_module_builtins_override_dict);
    if (override != nullptr) {
        ql_map_elem_t *elem = lookup_in(override, QL_QSTR___build_class__);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return QL_OBJ_FROM_PTR(&ql_builtin___build_class___obj);
}

void ql_store_name(qstr qst, ql_obj_t obj) {
    ql_obj_dict_store(QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_locals).get()), QL_OBJ_NEW_QSTR(qst), obj);
}

void ql_store_global(qstr qst, ql_obj_t obj) {
    ql_obj_dict_store(QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_globals).get()), QL_OBJ_NEW_QSTR(qst), obj);
}

void ql_delete_name(qstr qst) {
    ql_obj_dict_delete(QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_locals).get()), QL_OBJ_NEW_QSTR(qst));
}

void ql_delete_global(qstr qst) {
    ql_obj_dict_delete(QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_globals).get()), QL_OBJ_NEW_QSTR(qst));
}

// The import operations behind the interpreter's three import opcodes:
// importing a module by name through __import__ (which a program may
// replace), fetching a name from a module with a fall-back to a submodule,
// and copying a module's public names into the current locals.
#include <cstring>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"

ql_obj_t ql_import_name(qstr name, ql_obj_t fromlist, ql_obj_t level) {
    ql_obj_t args[5] = {
        QL_OBJ_NEW_QSTR(name),
        QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_globals).get()),
        ql_const_none,
        fromlist,
        level,
    };
    ql_obj_dict_t *override = QL_STATE_VM(ql_module_builtins_override_dict);
    if (override != nullptr) {
        ql_map_elem_t *elem = ql_map_lookup(&override->map, QL_OBJ_NEW_QSTR(QL_QSTR___import__), QL_MAP_LOOKUP);
        if (elem != nullptr) {
            return ql_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return ql_builtin___import___default(5, args);
}

ql_obj_t ql_import_from(ql_obj_t module, qstr name) {
    ql_obj_t dest[2];
    ql_load_method_maybe(module, name, dest);
    if (dest[1] != QL_OBJ_NULL) {
        return ql_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != QL_OBJ_NULL) {
        return dest[0];
    }
    ql_load_method_maybe(module, QL_QSTR___path__, dest);
    if (dest[0] == QL_OBJ_NULL) {
        ql_raise_msg_varg(&ql_type_ImportError, QL_MSG(cant_import_name), name);
    }
    // A package: import the submodule "package.name" and answer it (a
    // fromlist of True makes the import answer the submodule itself).
    size_t pkg_len;
    const char *pkg_name = ql_obj_str_get_data(ql_load_attr(module, QL_QSTR___name__), &pkg_len);
    size_t name_len;
    const char *sub_name = (const char *)qstr_data(name, &name_len);
    size_t dotted_len = pkg_len + 1 + name_len;
    char *dotted = static_cast<char *>(ql_pystack_alloc(dotted_len));
    memcpy(dotted, pkg_name, pkg_len);
    dotted[pkg_len] = '.';
    memcpy(dotted + pkg_len + 1, sub_name, name_len);
    qstr dotted_name = qstr_from_strn(dotted, dotted_len);
    ql_pystack_free(dotted);
    return ql_import_name(dotted_name, ql_const_true, QL_OBJ_NEW_SMALL_INT(0));
}

// The dict of a module is walked as a hash map, so only a record laid out as
// a dict is accepted; a replaced __import__ may hand over any object.
static ql_obj_dict_t *module_dict(ql_obj_t module) {
    ql_obj_t dest[2];
    ql_load_method(module, QL_QSTR___dict__, dest);
    ql_obj_t dict = dest[0];
    const ql_obj_type_t *type = ql_obj_get_type(dict);
    const ql_obj_type_t *dict_type = &ql_type_dict;
    bool is_dict = type == dict_type ||
                   (QL_OBJ_TYPE_HAS_SLOT(type, subscr) && QL_OBJ_TYPE_HAS_SLOT(dict_type, subscr) &&
                    QL_OBJ_TYPE_GET_SLOT(type, subscr) == QL_OBJ_TYPE_GET_SLOT(dict_type, subscr));
    if (dest[1] != QL_OBJ_NULL || !is_dict) {
        ql_raise_TypeError_varg(QL_MSG(module_dict_not_a_dict), ql_obj_get_type_str(dict));
    }
    return ql_obj_to_ptr<ql_obj_dict_t>(dict);
}

void ql_import_all(ql_obj_t module) {
    ql_obj_dict_t *dict = module_dict(module);
    // The table is read afresh at every slot: the stores may collect.
    for (size_t i = 0; i < dict->map.alloc; i++) {
        if (!ql_map_slot_is_filled(&dict->map, i)) {
            continue;
        }
        ql_map_elem_t elem = dict->map.table[i];
        const char *key = ql_obj_str_get_str(elem.key);
        if (key[0] != '_') {
            ql_store_name(ql_obj_str_get_qstr(elem.key), elem.value);
        }
    }
}

// Module objects: attributes through the globals dict, printing, creation
// of run-time modules and lookup in the built-in module tables.
#include "py/objmodule.h"

#include "py/bc.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/qlprint.h"
#include "py/qlstate.h"
#include "py/runtime.h"

// Serves modules out of their globals dict: printing and attribute access both start from it.
// module_attr reads the request from the dest pair: a null dest[0] asks for a load, otherwise a
// null dest[1] asks for a delete and another value is stored. dest[0] also carries the answer
// back, as the loaded value or, after a store or delete, as null for done. ql_obj_new_module
// shares one module per name through the loaded-modules dict, while ql_module_get_builtin reads
// the fixed tables.
static void module_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    (void)kind;
    ql_obj_module_t *self = ql_obj_to_ptr<ql_obj_module_t>(self_in);
    const char *module_name = "";
    ql_map_elem_t *elem = ql_map_lookup(&self->globals->map, QL_OBJ_NEW_QSTR(QL_QSTR___name__), QL_MAP_LOOKUP);
    if (elem != nullptr) {
        module_name = ql_obj_str_get_str(elem->value);
    }
    elem = ql_map_lookup(&self->globals->map, QL_OBJ_NEW_QSTR(QL_QSTR___file__), QL_MAP_LOOKUP);
    if (elem != nullptr) {
        ql_printf(print, "<module '%s' from '%s'>", module_name, ql_obj_str_get_str(elem->value));
        return;
    }
    ql_printf(print, "<module '%s'>", module_name);
}

// Requests that the globals table cannot answer go to the module's own
// hook; only sys has one.
static void module_attr_try_delegation(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    // For other modules dest stays as it came: a load ends with dest[0] still null, a store or
    // delete with it still set, which tells a refusal from success.
    if (self_in == QL_OBJ_FROM_PTR(&ql_module_sys)) {
        ql_module_sys_attr(self_in, attr, dest);
    }
}

static void module_load_attr(ql_obj_module_t *self, ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    ql_map_t *globals = &self->globals->map;
    // The globals come first, so an entry named __dict__ hides the dict itself, and a module's
    // __getattr__ runs only for names that are missing.
    ql_map_elem_t *elem = ql_map_lookup_qstr(globals, attr);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == QL_QSTR___dict__) {
        dest[0] = QL_OBJ_FROM_PTR(self->globals.get());
        return;
    }
    if (attr != QL_QSTR___getattr__) {
        elem = ql_map_lookup(globals, QL_OBJ_NEW_QSTR(QL_QSTR___getattr__), QL_MAP_LOOKUP);
        if (elem != nullptr) {
            dest[0] = ql_call_function_1(elem->value, QL_OBJ_NEW_QSTR(attr));
            return;
        }
    }
    module_attr_try_delegation(self_in, attr, dest);
}

static void module_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    ql_obj_module_t *self = ql_obj_to_ptr<ql_obj_module_t>(self_in);
    if (dest[0] == QL_OBJ_NULL) {
        module_load_attr(self, self_in, attr, dest);
        return;
    }
    ql_obj_dict_t *dict = self->globals;
    if (dict->map.is_fixed) {
        if (dict != &ql_module_builtins_globals) {
            module_attr_try_delegation(self_in, attr, dest);
            return;
        }
        // Stores into builtins go to the override dict that name lookup
        // consults before the builtins table.
        if (QL_STATE_VM(ql_module_builtins_override_dict) == nullptr) {
            QL_STATE_VM(ql_module_builtins_override_dict) = ql_obj_to_ptr<ql_obj_dict_t>(ql_obj_new_dict(1));
        }
        // Deletes come this way too, so they act on overrides and leave the fixed entries alone.
        dict = QL_STATE_VM(ql_module_builtins_override_dict);
    }
    if (dest[1] == QL_OBJ_NULL) {
        ql_obj_dict_delete(QL_OBJ_FROM_PTR(dict), QL_OBJ_NEW_QSTR(attr));
    } else {
        ql_obj_dict_store(QL_OBJ_FROM_PTR(dict), QL_OBJ_NEW_QSTR(attr), dest[1]);
    }
    dest[0] = QL_OBJ_NULL;
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_module, QL_QSTR_module, QL_TYPE_FLAG_NONE, print, module_print, attr, module_attr);

ql_obj_t ql_obj_new_module(qstr module_name) {
    ql_map_t *loaded = &QL_STATE_VM(ql_loaded_modules_dict).map;
    // A new name gets a slot with a null value, which tells it from a loaded one. elem points into
    // the table, so nothing may be added to the table before the slot is filled, as growth could
    // move it.
    ql_map_elem_t *elem = ql_map_lookup(loaded, QL_OBJ_NEW_QSTR(module_name), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (elem->value != QL_OBJ_NULL) {
        return elem->value;
    }
    // A module context: the importer fills its constants when the module's
    // code is loaded.
    ql_module_context_t *context = ql_obj_malloc<ql_module_context_t>(&ql_type_module);
    ql_obj_module_t *o = &context->module;
    o->globals = ql_obj_to_ptr<ql_obj_dict_t>(ql_obj_new_dict(1));
    ql_obj_dict_store(QL_OBJ_FROM_PTR(o->globals.get()), QL_OBJ_NEW_QSTR(QL_QSTR___name__),
                      QL_OBJ_NEW_QSTR(module_name));
    elem->value = QL_OBJ_FROM_PTR(o);
    return elem->value;
}

ql_obj_t ql_module_get_builtin(qstr module_name, bool extensible) {
    ql_map_t *table = extensible ? &ql_builtin_extensible_module_map : &ql_builtin_module_map;
    ql_map_elem_t *elem = ql_map_lookup(table, QL_OBJ_NEW_QSTR(module_name), QL_MAP_LOOKUP);
    if (elem == nullptr) {
        if (module_name == QL_QSTR_usys) {
            return QL_OBJ_FROM_PTR(&ql_module_sys);
        }
        return QL_OBJ_NULL;
    }
    ql_obj_t dest[2];
    // dest[0] is null when there is no __init__. No record is kept of earlier calls, so __init__
    // runs at every lookup that finds a table entry and must bear repetition.
    ql_load_method_maybe(elem->value, QL_QSTR___init__, dest);
    if (dest[0] != QL_OBJ_NULL) {
        ql_call_function_0(dest[0]);
    }
    return elem->value;
}

void ql_module_generic_attr(qstr attr, ql_obj_t *dest, const uint16_t *keys, ql_obj_t *values) {
    for (size_t i = 0; keys[i] != 0; i++) {
        // With keys A, B, 0 and attr B the match is at i = 1, so values[1] is used; a name not
        // listed leaves dest untouched.
        if (keys[i] != attr) {
            continue;
        }
        if (dest[0] == QL_OBJ_NULL) {
            dest[0] = values[i];
        } else {
            // A delete arrives with dest[1] null and so stores null, which a later load hands back
            // as a missing attribute.
            values[i] = dest[1];
            dest[0] = QL_OBJ_NULL;
        }
        return;
    }
}

// __main__ runs in the globals dict of the state record.
const ql_obj_module_t ql_module___main__ = {{&ql_type_module}, &QL_STATE_VM(dict_main)};
QL_REGISTER_MODULE(QL_QSTR___main__, ql_module___main__);

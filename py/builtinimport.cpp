// The import machinery behind __import__: relative names resolved against
// the importing module, then the dotted name walked one component at a
// time through the registry of loaded modules, the parent package, the
// built-in module tables and the directories of sys.path.  Files are found
// through the filesystem's import probe and read through its file reader.
#include <cstring>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parsecompile.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/translate.h"

// Probe paths are built on the machine stack; a longer path raises
// RuntimeError from the fixed growable string.
#define IMPORT_PATH_BUF_SIZE (96)

// The path ends in ".py": that file, or else the .qly file of the same name
// (the path is left ending in ".qly" then).  Source wins when both exist.
static ql_import_stat_t stat_file_py_or_qly(vstr_t *path) {
    if (ql_vfs_import_stat(vstr_null_terminated_str(path)) == QL_IMPORT_STAT_FILE) {
        return QL_IMPORT_STAT_FILE;
    }
    vstr_cut_tail_bytes(path, 2);
    vstr_add_str(path, "qly");
    if (ql_vfs_import_stat(vstr_null_terminated_str(path)) == QL_IMPORT_STAT_FILE) {
        return QL_IMPORT_STAT_FILE;
    }
    return QL_IMPORT_STAT_NO_EXIST;
}

// The path names a module without its extension.  A package directory
// answers DIR (with or without __init__); a module file beside a directory
// without __init__ wins over that directory.  For FILE the path is left
// with the file's extension.
static ql_import_stat_t stat_module(vstr_t *path) {
    if (ql_vfs_import_stat(vstr_null_terminated_str(path)) == QL_IMPORT_STAT_DIR) {
        size_t dir_len = path->len;
        vstr_add_str(path, "/__init__.py");
        ql_import_stat_t init = stat_file_py_or_qly(path);
        path->len = dir_len;
        if (init == QL_IMPORT_STAT_FILE) {
            return QL_IMPORT_STAT_DIR;
        }
        vstr_add_str(path, ".py");
        if (stat_file_py_or_qly(path) == QL_IMPORT_STAT_FILE) {
            return QL_IMPORT_STAT_FILE;
        }
        path->len = dir_len;
        return QL_IMPORT_STAT_DIR;
    }
    vstr_add_str(path, ".py");
    return stat_file_py_or_qly(path);
}

static void store_global(ql_obj_t module, qstr name, ql_obj_t value) {
    ql_obj_module_t *mod = ql_obj_to_ptr<ql_obj_module_t>(module);
    ql_obj_dict_store(QL_OBJ_FROM_PTR(mod->globals.get()), QL_OBJ_NEW_QSTR(name), value);
}

// Runs a source or precompiled file in the module's globals.
static void do_load(ql_obj_t module, vstr_t *path) {
    qstr file_name = qstr_from_strn(vstr_null_terminated_str(path), path->len);
    ql_obj_module_t *mod = ql_obj_to_ptr<ql_obj_module_t>(module);
    ql_obj_dict_t *globals = mod->globals;
    if (path->len >= 4 && memcmp(path->buf + path->len - 4, ".qly", 4) == 0) {
        // A module made at run time is its own context: the loader fills
        // its constant tables.
        ql_compiled_module_t cm;
        cm.context = ql_obj_to_ptr<ql_module_context_t>(module);
        ql_raw_code_load_file(file_name, &cm);
        store_global(module, QL_QSTR___file__, QL_OBJ_NEW_QSTR(file_name));
        ql_obj_t module_fun = ql_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
        ql_call_function_0_in_dicts(module_fun, globals, globals);
        return;
    }
    ql_lexer_t *lex = ql_lexer_new_from_file(file_name);
    store_global(module, QL_QSTR___file__, QL_OBJ_NEW_QSTR(lex->source_name));
    ql_parse_compile_execute(lex, QL_PARSE_FILE_INPUT, globals, globals);
}

// Run when an exception passes a module's load: a module that failed to
// load leaves no entry in the registry.
static void unregister_module_from_nlr_jump_callback(void *ctx_in) {
    nlr_jump_callback_node_call_function_1_t *ctx = static_cast<nlr_jump_callback_node_call_function_1_t *>(ctx_in);
    qstr name = (qstr)(uintptr_t)ctx->arg;
    ql_map_lookup(&QL_STATE_VM(ql_loaded_modules_dict).map, QL_OBJ_NEW_QSTR(name), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// Makes, registers and runs the module found at path.
static ql_obj_t load_found_module(qstr full_name, qstr component, ql_obj_t outer, ql_import_stat_t stat,
                                  vstr_t *path) {
    ql_obj_t module = ql_obj_new_module(full_name);
    nlr_jump_callback_node_call_function_1_t ctx;
    ctx.func = nullptr;
    ctx.arg = (void *)(uintptr_t)full_name;
    nlr_push_jump_callback(&ctx.callback, unregister_module_from_nlr_jump_callback);

    if (stat == QL_IMPORT_STAT_DIR) {
        store_global(module, QL_QSTR___path__, ql_obj_new_str(path->buf, path->len));
        size_t dir_len = path->len;
        vstr_add_str(path, "/__init__.py");
        if (stat_file_py_or_qly(path) == QL_IMPORT_STAT_FILE) {
            do_load(module, path);
        }
        path->len = dir_len;
    } else {
        do_load(module, path);
    }
    // The parse trees and compiler records of the load are garbage now.
    gc_collect();
    if (outer != QL_OBJ_NULL) {
        ql_store_attr(outer, component, module);
    }
    nlr_pop_jump_callback(false);
    return module;
}

QL_NORETURN static void raise_no_module(qstr full_name) {
    ql_raise_msg_varg(&ql_type_ImportError, QL_MSG(no_module_named), full_name);
}

// One component of a dotted name: full_name up to and including it, outer
// the module of the previous component (null for the first).
static ql_obj_t import_component(qstr full_name, qstr component, ql_obj_t outer, vstr_t *path) {
    // Looking in a directory may run Python code (a mounted VFS object's
    // stat) that changes sys.path: its items are read afresh at each step.
    ql_obj_items_t sys_path = ql_obj_get_items(QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH]);
    if (sys_path.size() != 0) {
        ql_map_elem_t *elem =
            ql_map_lookup(&QL_STATE_VM(ql_loaded_modules_dict).map, QL_OBJ_NEW_QSTR(full_name), QL_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }

    vstr_reset(path);
    ql_import_stat_t stat = QL_IMPORT_STAT_NO_EXIST;
    if (outer != QL_OBJ_NULL) {
        if (ql_obj_is_type(outer, &ql_type_module) && ql_obj_to_ptr<ql_obj_module_t>(outer)->globals->map.is_fixed) {
            // A built-in package holds its submodules as constants.
            ql_map_t *globals = &ql_obj_to_ptr<ql_obj_module_t>(outer)->globals->map;
            ql_map_elem_t *elem = ql_map_lookup(globals, QL_OBJ_NEW_QSTR(component), QL_MAP_LOOKUP);
            if (elem != nullptr && ql_obj_is_type(elem->value, &ql_type_module)) {
                return elem->value;
            }
        }
        ql_obj_t dest[2];
        ql_load_method_maybe(outer, QL_QSTR___path__, dest);
        if (dest[0] == QL_OBJ_NULL) {
            raise_no_module(full_name);
        }
        size_t len;
        const char *dir = ql_obj_str_get_data(dest[0], &len);
        vstr_add_strn(path, dir, len);
        vstr_add_byte(path, '/');
        vstr_add_str(path, qstr_str(component));
        stat = stat_module(path);
    } else {
        ql_obj_t module = ql_module_get_builtin(full_name, false);
        if (module != QL_OBJ_NULL) {
            return module;
        }
        for (size_t i = 0; i < sys_path.size() && stat == QL_IMPORT_STAT_NO_EXIST; i++) {
            vstr_reset(path);
            size_t len;
            const char *dir = ql_obj_str_get_data(sys_path[i], &len);
            if (len > 0) {
                vstr_add_strn(path, dir, len);
                vstr_add_byte(path, '/');
            }
            vstr_add_str(path, qstr_str(component));
            stat = stat_module(path);
        }
        if (stat == QL_IMPORT_STAT_NO_EXIST) {
            // A file on the path replaces an extensible built-in module.
            module = ql_module_get_builtin(full_name, true);
            if (module != QL_OBJ_NULL) {
                return module;
            }
        }
    }
    if (stat == QL_IMPORT_STAT_NO_EXIST) {
        raise_no_module(full_name);
    }
    return load_found_module(full_name, component, outer, stat, path);
}

// The absolute name of a relative import: the importer's package name less
// level - 1 trailing components, then the given name.
static qstr resolve_relative_name(ql_obj_t globals_in, ql_int_t level, const char *name, size_t name_len) {
    if (!ql_obj_is_dict_or_ordereddict(globals_in)) {
        ql_raise_TypeError(QL_NO_MSG);
    }
    ql_map_t *globals = &ql_obj_to_ptr<ql_obj_dict_t>(globals_in)->map;
    ql_map_elem_t *elem = ql_map_lookup(globals, QL_OBJ_NEW_QSTR(QL_QSTR___name__), QL_MAP_LOOKUP);
    if (elem == nullptr) {
        // Code run by exec or eval in a dict of its own has no package.
        ql_raise_msg(&ql_type_ImportError, QL_MSG(relative_import_beyond_top_level));
    }
    size_t this_len;
    const char *this_name = ql_obj_str_get_data(elem->value, &this_len);
    if (ql_map_lookup(globals, QL_OBJ_NEW_QSTR(QL_QSTR___path__), QL_MAP_LOOKUP) != nullptr) {
        // The importer is a package: "." is the package itself.
        level -= 1;
    }
    const char *p = this_name + this_len;
    while (level > 0 && p > this_name) {
        if (*--p == '.') {
            level -= 1;
        }
    }
    if (p == this_name) {
        ql_raise_msg(&ql_type_ImportError, QL_MSG(relative_import_beyond_top_level));
    }
    size_t base_len = (size_t)(p - this_name);
    size_t new_len = base_len + (name_len > 0 ? 1 + name_len : 0);
    char *new_name = static_cast<char *>(ql_pystack_alloc(new_len));
    memcpy(new_name, this_name, base_len);
    if (name_len > 0) {
        new_name[base_len] = '.';
        memcpy(new_name + base_len + 1, name, name_len);
    }
    qstr resolved = qstr_from_strn(new_name, new_len);
    ql_pystack_free(new_name);
    return resolved;
}

ql_obj_t ql_builtin___import___default(size_t n_args, const ql_obj_t *args) {
    ql_obj_t fromlist = n_args >= 4 ? args[3] : ql_const_none;
    ql_int_t level = 0;
    if (n_args >= 5) {
        level = ql_obj_get_int(args[4]);
        if (level < 0) {
            ql_raise_ValueError(QL_NO_MSG);
        }
    }
    size_t name_len;
    const char *name = ql_obj_str_get_data(args[0], &name_len);
    if (level != 0) {
        ql_obj_t globals = QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_globals).get());
        if (n_args >= 2 && args[1] != ql_const_none) {
            globals = args[1];
        }
        qstr resolved = resolve_relative_name(globals, level, name, name_len);
        name = reinterpret_cast<const char *>(qstr_data(resolved, &name_len));
    }
    if (name_len == 0) {
        ql_raise_ValueError(QL_NO_MSG);
    }

    VSTR_FIXED(path, IMPORT_PATH_BUF_SIZE);
    ql_obj_t top_module = QL_OBJ_NULL;
    ql_obj_t module = QL_OBJ_NULL;
    size_t component_start = 0;
    for (size_t i = 1; i <= name_len; i++) {
        if (i < name_len && name[i] != '.') {
            continue;
        }
        qstr full_name = qstr_from_strn(name, i);
        qstr component = qstr_from_strn(name + component_start, i - component_start);
        module = import_component(full_name, component, module, &path);
        if (top_module == QL_OBJ_NULL) {
            top_module = module;
        }
        component_start = i + 1;
    }
    // import a.b.c binds a; from a.b import c wants a.b itself.
    return fromlist == ql_const_none ? top_module : module;
}

QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin___import___obj, 1, 5, ql_builtin___import___default);

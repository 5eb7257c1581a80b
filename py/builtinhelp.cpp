// The built-in help: a welcome text, the list of built-in modules, or the
// members of an object's module or type.
#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/translate.h"

static const char firmware_version[] = "11.0.0-alpha.3";

// Module names are printed in this many columns, filled top to bottom, each
// name but the last of a row padded to the next multiple of the width.
#define HELP_COLUMNS (4)
#define HELP_COLUMN_WIDTH (18)

void ql_help_add_from_map(ql_obj_t list, const ql_map_t *map) {
    for (size_t i = 0; i < map->alloc; i++) {
        if (ql_map_slot_is_filled(map, i)) {
            ql_obj_list_append(list, map->table[i].key);
        }
    }
}

static void help_print_modules(void) {
    const ql_print_t *print = &ql_sys_stdout_print;
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    ql_help_add_from_map(list, &ql_builtin_module_map);
    ql_help_add_from_map(list, &ql_builtin_extensible_module_map);
    ql_obj_list_sort(1, &list, nullptr);

    size_t n;
    ql_obj_t *names;
    ql_obj_list_get(list, &n, &names);
    size_t rows = (n + HELP_COLUMNS - 1) / HELP_COLUMNS;
    for (size_t row = 0; row < rows; row++) {
        for (size_t i = row; i < n; i += rows) {
            int len = ql_printf(print, "%q", QL_OBJ_QSTR_VALUE(names[i]));
            if (i + rows < n) {
                int pad = HELP_COLUMN_WIDTH - len;
                while (pad <= 0) {
                    pad += HELP_COLUMN_WIDTH;
                }
                ql_print_strn(print, "", 0, 0, ' ', pad);
            }
        }
        ql_print_str(print, "\n");
    }
    serial_write_compressed(QL_MSG(help_modules_on_filesystem));
}

// The members of a module (its globals) or of a type (its own locals, or
// those of the type of any other object), one line each.
static void help_print_info_about_object(ql_obj_t obj) {
    const ql_print_t *print = &ql_sys_stdout_print;
    ql_cprintf(print, QL_MSG(help_object));
    ql_obj_print_helper(print, obj, PRINT_STR);
    ql_cprintf(print, QL_MSG(help_is_of_type), (qstr)ql_obj_get_type(obj)->name);

    const ql_map_t *map = nullptr;
    if (ql_obj_is_type(obj, &ql_type_module)) {
        map = &ql_obj_to_ptr<ql_obj_module_t>(obj)->globals->map;
    } else {
        const ql_obj_type_t *type =
            ql_obj_is_type(obj, &ql_type_type) ? ql_obj_to_ptr<ql_obj_type_t>(obj) : ql_obj_get_type(obj);
        if (QL_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            map = &QL_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        }
    }
    if (map == nullptr) {
        return;
    }
    for (size_t i = 0; i < map->alloc; i++) {
        if (ql_map_slot_is_filled(map, i)) {
            ql_print_str(print, "  ");
            ql_obj_print_helper(print, map->table[i].key, PRINT_STR);
            ql_print_str(print, " -- ");
            ql_obj_print_helper(print, map->table[i].value, PRINT_STR);
            ql_print_str(print, "\n");
        }
    }
}

static ql_obj_t ql_builtin_help(size_t n_args, const ql_obj_t *args) {
    if (n_args == 0) {
        ql_cprintf(&ql_sys_stdout_print, QL_MSG(help_welcome), firmware_version);
    } else if (args[0] == QL_OBJ_NEW_QSTR(QL_QSTR_modules)) {
        help_print_modules();
    } else {
        help_print_info_about_object(args[0]);
    }
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_help_obj, 0, 1, ql_builtin_help);

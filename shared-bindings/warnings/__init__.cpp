// The warnings module: warn and simplefilter.
#include "shared-bindings/warnings/__init__.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"

// Lets a program issue a warning and choose what becomes of warnings. Both functions check and
// convert their arguments here, then hand over to the common_hal operations: warn passes a C
// string and an exception type, simplefilter passes an action code. They meet only in the global
// action behind those operations, so a simplefilter call governs the warn calls that follow it.
enum { ARG_message, ARG_category };
static const ql_arg_t warnings_warn_allowed_args[] = {
    {QL_QSTR_message, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_category, QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
};

static ql_obj_t warnings_warn(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    ql_arg_val_t args[QL_ARRAY_SIZE(warnings_warn_allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(warnings_warn_allowed_args),
                     warnings_warn_allowed_args, args);
    ql_obj_t category = args[ARG_category].u_obj;
    if (category == QL_OBJ_NULL) {
        category = QL_OBJ_FROM_PTR(&ql_type_Warning);
    }
    // The type test comes first so that a category that is no type at all, such as an int, is
    // refused before the subclass test looks at it. Both failures give the same TypeError.
    if (!ql_obj_is_type(category, &ql_type_type) ||
        !ql_obj_is_subclass_fast(category, QL_OBJ_FROM_PTR(&ql_type_Warning))) {
        ql_raise_TypeError_varg(QL_MSG(warnings_category_must_be_subclass), QL_QSTR_category, QL_QSTR_Warning);
    }
    const char *message = ql_obj_str_get_str(args[ARG_message].u_obj);
    common_hal_warnings_warn(message, ql_obj_to_ptr<ql_obj_type_t>(category));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 0, warnings_warn);

// The actions a program may choose, by name.
struct warnings_action_name_t {
    qstr name;
    warnings_action_t action;
};
static const warnings_action_name_t warnings_action_names[] = {
    {QL_QSTR_error, WARNINGS_ERROR},
    {QL_QSTR_ignore, WARNINGS_IGNORE},
    {QL_QSTR_always, WARNINGS_ALWAYS},
};

// Compares the text with each name in the table, exactly and with case: "ignore" selects
// WARNINGS_IGNORE, while "Ignore" falls through to the ValueError and leaves the current action as
// it was.
static ql_obj_t warnings_simplefilter(ql_obj_t action_in) {
    const char *text = ql_obj_str_get_str(action_in);
    for (const warnings_action_name_t &entry : warnings_action_names) {
        if (strcmp(text, qstr_str(entry.name)) == 0) {
            common_hal_warnings_simplefilter(entry.action);
            return ql_const_none;
        }
    }
    ql_raise_ValueError(QL_NO_MSG);
}
static QL_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

static const ql_rom_map_elem_t ql_module_warnings_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_warnings)},
    {QL_ROM_QSTR(QL_QSTR_warn), QL_ROM_PTR(&warnings_warn_obj)},
    {QL_ROM_QSTR(QL_QSTR_simplefilter), QL_ROM_PTR(&warnings_simplefilter_obj)},
};
BK_DEFINE_MODULE(warnings, ql_module_warnings_globals_table);
QL_REGISTER_MODULE(QL_QSTR_warnings, ql_module_warnings);

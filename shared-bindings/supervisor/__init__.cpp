// The supervisor module: why the code runs, reloads, the file that runs
// next, the previous traceback, settings, the tick counter, the terminal and
// the status bar.
#include <cstring>

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "supervisor/shared/display.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "shared-bindings/supervisor/Runtime.h"
#include "shared-bindings/supervisor/StatusBar.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"
#include "shared-module/supervisor/__init__.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/tick.h"
#include "py/translate.h"

// Gives Python programs the functions and objects of the supervisor module. The functions convert
// and check their arguments, then hand over to the supervisor or the shared module, which keep the
// state. Choosing the next code file takes the most steps: both paths are checked before anything
// is stored, so a bad argument leaves the earlier choice in place. The globals table binds the
// functions, the run reason type and the two ready-made objects, runtime and status_bar, to their
// Python names.
static ql_obj_t supervisor_reload(void) {
    // This reason is the one published as RunReason.SUPERVISOR_RELOAD, separate from the
    // auto-reload and REPL cases.
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// The text of a str, bytes or None argument (None: null).
static const char *str_or_none(ql_obj_t obj, qstr arg_name) {
    // None has to be handled before the type test, which would reject it. Callers take null to
    // mean that no text was given and decide for themselves what follows.
    if (obj == ql_const_none) {
        return nullptr;
    }
    // Bytes pass too, although the message names only str and None. The error carries the
    // argument's name and the type that was received.
    if (!ql_obj_is_str_or_bytes(obj)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type_or), arg_name, (qstr)QL_QSTR_str,
                                (qstr)QL_QSTR_None, (qstr)ql_obj_get_type(obj)->name);
    }
    return ql_obj_str_get_cstr(obj);
}

static ql_obj_t supervisor_set_next_code_file(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // These indices must follow the order of the table. ARG_first_option is 2, the row of
    // reload_on_success, where the option flags begin.
    enum { ARG_filename, ARG_working_directory, ARG_first_option };
    // The five flags give the option bits 1, 2, 4, 8 and 16 in this order.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_filename, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_working_directory, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_reload_on_success, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_reload_on_error, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_sticky_on_success, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_sticky_on_error, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_sticky_on_reload, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);

    const char *filename = str_or_none(args[ARG_filename].u_obj, QL_QSTR_filename);
    const char *working_directory = str_or_none(args[ARG_working_directory].u_obj, QL_QSTR_working_directory);
    // A filename of None becomes an empty string, so the steps below always get a real pointer for
    // it. The working directory may stay null, which skips its check.
    if (filename == nullptr) {
        filename = "";
    }
    uint8_t options = 0;
    // Each flag's bit is its distance from the first option. Row 2 gives 1 << 0 = 1 and row 6
    // gives 1 << 4 = 16, so reload_on_success with sticky_on_reload yields 17. Inserting or
    // reordering flag rows changes the stored bits.
    for (size_t i = ARG_first_option; i < QL_ARRAY_SIZE(allowed_args); i++) {
        if (args[i].u_bool) {
            options |= (uint8_t)(1u << (i - ARG_first_option));
        }
    }
    // The filename is tested as given; it is not joined to the working directory here.
    if (!path_exists(filename)) {
        ql_raise_ValueError(QL_MSG(file_not_found_error));
    }
    // The null test comes first so that path_exists is not asked about a directory that was not
    // given.
    if (working_directory != nullptr && !path_exists(working_directory)) {
        ql_arg_error_invalid(QL_QSTR_working_directory);
    }
    // Reached only when the paths have passed: filename is not null here, while working_directory
    // may be.
    shared_module_supervisor_set_next_code_file(filename, working_directory, options);
    return ql_const_none;
}
// The minimum of 0 positional arguments lets filename come by keyword; the parser then enforces
// that it is present.
static QL_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 0, supervisor_set_next_code_file);

static ql_obj_t supervisor_ticks_ms_fun(void) {
    return supervisor_ticks_ms();
}
static QL_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms_fun);

static ql_obj_t supervisor_get_previous_traceback(void) {
    return shared_module_supervisor_get_previous_traceback();
}
static QL_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

static ql_obj_t supervisor_get_setting(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // Shared by both calls below: the argument step gets its address first, and the lookup may
    // then replace what was put there.
    ql_obj_t value;
    const char *key = settings_key_args(n_args, pos_args, kw_args, &value);
    // A settings file that does not open, or a key that is not found, is no error for the caller:
    // value is returned as it stands. Any other failure raises, so no return is needed after the
    // switch.
    switch (settings_get_obj(key, &value)) {
        case SETTINGS_OK:
        case SETTINGS_ERR_OPEN:
        case SETTINGS_ERR_NOT_FOUND:
            return value;
        default:
            ql_arg_error_invalid(QL_QSTR_value);
    }
}
static QL_DEFINE_CONST_FUN_OBJ_KW(supervisor_get_setting_obj, 0, supervisor_get_setting);

// Restarts the display console for a display of the given size.
static ql_obj_t supervisor_reset_terminal(ql_obj_t x_pixels, ql_obj_t y_pixels) {
    uint16_t width = (uint16_t)ql_obj_get_int(x_pixels);
    uint16_t height = (uint16_t)ql_obj_get_int(y_pixels);
    // The running terminal is stopped before one is started with the new size.
    supervisor_stop_terminal();
    supervisor_start_terminal(width, height);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(supervisor_reset_terminal_obj, supervisor_reset_terminal);

static ql_obj_t supervisor_set_usb_identification(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // The arguments are not even parsed, so any call that gets here raises NotImplementedError.
    ql_raise_NotImplementedError(QL_NO_MSG);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

// Runtime and status_bar are bound to finished objects, not to types. SafeModeReason is bound to
// None, so the name can be looked up but offers no members.
static const ql_rom_map_elem_t supervisor_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_supervisor)},
    {QL_ROM_QSTR(QL_QSTR_runtime), QL_ROM_PTR(&common_hal_supervisor_runtime_obj)},
    {QL_ROM_QSTR(QL_QSTR_reload), QL_ROM_PTR(&supervisor_reload_obj)},
    {QL_ROM_QSTR(QL_QSTR_RunReason), QL_ROM_PTR(&supervisor_run_reason_type)},
    {QL_ROM_QSTR(QL_QSTR_SafeModeReason), ql_const_none},
    {QL_ROM_QSTR(QL_QSTR_set_next_code_file), QL_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {QL_ROM_QSTR(QL_QSTR_ticks_ms), QL_ROM_PTR(&supervisor_ticks_ms_obj)},
    {QL_ROM_QSTR(QL_QSTR_get_previous_traceback), QL_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {QL_ROM_QSTR(QL_QSTR_get_setting), QL_ROM_PTR(&supervisor_get_setting_obj)},
    {QL_ROM_QSTR(QL_QSTR_reset_terminal), QL_ROM_PTR(&supervisor_reset_terminal_obj)},
    {QL_ROM_QSTR(QL_QSTR_set_usb_identification), QL_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {QL_ROM_QSTR(QL_QSTR_status_bar), QL_ROM_PTR(&shared_module_supervisor_status_bar_obj)},
};
BK_DEFINE_MODULE(supervisor, supervisor_module_globals_table);
// Refers to the module object by its full name, so it has to follow the definition above.
QL_REGISTER_MODULE(QL_QSTR_supervisor, ql_module_supervisor);

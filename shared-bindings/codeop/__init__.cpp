// The codeop module: compile_command tells an interactive front end whether
// a piece of source needs more lines (None) or compiles it.
#include <cstring>

#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/repl.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"

// Sorts source text into unfinished and ready to compile. The text first goes to the continuation
// test of the interactive prompt, and None is returned when more lines are needed. Otherwise the
// arguments are passed on to the built-in compile, whose result or exception reaches the caller
// unchanged. These indexes must keep the order of the argument table.
enum { ARG_source, ARG_filename, ARG_symbol };
static const ql_arg_t codeop_compile_command_allowed_args[] = {
    {QL_QSTR_source, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_filename, QL_ARG_OBJ, {.u_obj = QL_OBJ_NEW_QSTR(QL_QSTR__lt_input_gt_)}},
    {QL_QSTR_symbol, QL_ARG_OBJ, {.u_obj = QL_OBJ_NEW_QSTR(QL_QSTR_single)}},
};

static ql_obj_t codeop_compile_command(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    ql_arg_val_t args[QL_ARRAY_SIZE(codeop_compile_command_allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(codeop_compile_command_allowed_args),
                     codeop_compile_command_allowed_args, args);
    // The type is checked first because the next line reads the object as a string.
    ql_obj_t source = ql_arg_validate_type_string(args[ARG_source].u_obj, QL_QSTR_source);
    const char *text = ql_obj_str_get_str(source);
    // An open block such as "if x:" ends here with None, before compile could reject it as a
    // syntax error.
    if (ql_repl_continue_with_input(text, strlen(text))) {
        return ql_const_none;
    }
    // The order is that of compile's positional parameters: source, filename, mode. The symbol
    // takes the place of the mode, "single" by default.
    const ql_obj_t compile_args[3] = {source, args[ARG_filename].u_obj, args[ARG_symbol].u_obj};
    return ql_call_function_n_kw(QL_OBJ_FROM_PTR(&ql_builtin_compile_obj), 3, 0, compile_args);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(codeop_compile_command_obj, 0, codeop_compile_command);

static const ql_rom_map_elem_t ql_module_codeop_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_codeop)},
    {QL_ROM_QSTR(QL_QSTR_compile_command), QL_ROM_PTR(&codeop_compile_command_obj)},
};
BK_DEFINE_MODULE(codeop, ql_module_codeop_globals_table);
QL_REGISTER_MODULE(QL_QSTR_codeop, ql_module_codeop);

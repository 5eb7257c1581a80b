// compile, eval and exec: text turned into code at run time, run in the
// caller's globals and locals or in dicts the caller passes.
#include "py/builtin.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/parsecompile.h"
#include "py/runtime.h"
#include "py/translate.h"

// Code objects have no slots: they print in the default way and have no
// attributes.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_code, QL_QSTR_code, QL_TYPE_FLAG_NONE);

ql_obj_t ql_call_function_0_in_dicts(ql_obj_t fun, ql_obj_dict_t *globals, ql_obj_dict_t *locals) {
    nlr_jump_callback_node_globals_locals_t ctx;
    ql_globals_locals_enter(&ctx, globals, locals);
    ql_obj_t ret = ql_call_function_0(fun);
    nlr_pop_jump_callback(true);
    return ret;
}

static ql_obj_t code_execute(ql_obj_code_t *self, ql_obj_dict_t *globals, ql_obj_dict_t *locals) {
    if (ql_obj_is_type(self->module_fun, &ql_type_fun_bc)) {
        // The code and every function it defines use these globals from now
        // on, also in later runs given no globals.
        const ql_obj_fun_bc_t *fun = ql_obj_to_ptr<ql_obj_fun_bc_t>(self->module_fun);
        const_cast<ql_module_context_t *>(fun->context.get())->module.globals = globals;
    }
    return ql_call_function_0_in_dicts(self->module_fun, globals, locals);
}

static ql_obj_t ql_builtin_compile(size_t n_args, const ql_obj_t *args) {
    size_t len;
    const char *text = ql_obj_str_get_data(args[0], &len);
    qstr filename = ql_obj_str_get_qstr(args[1]);
    // The source object keeps owning the text.
    ql_lexer_t *lex = ql_lexer_new_from_str_len(filename, text, len, 0);
    ql_parse_input_kind_t parse_input_kind;
    switch (ql_obj_str_get_qstr(args[2])) {
        case QL_QSTR_exec:
            parse_input_kind = QL_PARSE_FILE_INPUT;
            break;
        case QL_QSTR_single:
            parse_input_kind = QL_PARSE_SINGLE_INPUT;
            break;
        case QL_QSTR_eval:
            parse_input_kind = QL_PARSE_EVAL_INPUT;
            break;
        default:
            // The lexer reads from memory: the collector takes it.
            ql_raise_ValueError(QL_MSG(bad_compile_mode));
    }
    ql_obj_code_t *code = ql_obj_malloc<ql_obj_code_t>(&ql_type_code);
    code->module_fun = ql_parse_compile_execute(lex, parse_input_kind, nullptr, nullptr);
    return QL_OBJ_FROM_PTR(code);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_compile_obj, 3, 6, ql_builtin_compile);

// A globals or locals argument: None keeps the current dict; anything else
// must be exactly a dict.
static bool take_dict_arg(size_t n_args, const ql_obj_t *args, size_t i, ql_obj_dict_t **dict) {
    if (n_args <= i || args[i] == ql_const_none) {
        return false;
    }
    if (!ql_obj_is_type(args[i], &ql_type_dict)) {
        ql_raise_TypeError(QL_NO_MSG);
    }
    *dict = ql_obj_to_ptr<ql_obj_dict_t>(args[i]);
    return true;
}

static ql_obj_t eval_exec_helper(size_t n_args, const ql_obj_t *args, ql_parse_input_kind_t parse_input_kind) {
    ql_obj_dict_t *globals = QL_STATE_THREAD(dict_globals);
    ql_obj_dict_t *locals = QL_STATE_THREAD(dict_locals);
    if (take_dict_arg(n_args, args, 1, &globals)) {
        locals = globals;
    }
    take_dict_arg(n_args, args, 2, &locals);

    if (ql_obj_is_type(args[0], &ql_type_code)) {
        return code_execute(ql_obj_to_ptr<ql_obj_code_t>(args[0]), globals, locals);
    }
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(args[0], &bufinfo, QL_BUFFER_READ);
    ql_lexer_t *lex = ql_lexer_new_from_str_len(QL_QSTR__lt_string_gt_, static_cast<const char *>(bufinfo.buf),
                                                bufinfo.len, 0);
    return ql_parse_compile_execute(lex, parse_input_kind, globals, locals);
}

static ql_obj_t ql_builtin_eval(size_t n_args, const ql_obj_t *args) {
    return eval_exec_helper(n_args, args, QL_PARSE_EVAL_INPUT);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_eval_obj, 1, 3, ql_builtin_eval);

static ql_obj_t ql_builtin_exec(size_t n_args, const ql_obj_t *args) {
    return eval_exec_helper(n_args, args, QL_PARSE_FILE_INPUT);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_exec_obj, 1, 3, ql_builtin_exec);

// The traceback module: print_exception and format_exception, with a
// traceback given in place of the exception's own, a limit, and the chained
// exceptions left out on request.  The exception's own traceback, cause and
// context are put back afterwards, also when printing raises.
#include "shared-bindings/traceback/__init__.h"

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"

// Both module functions pass their arguments to one common routine and differ in where the text
// goes: a growing string returned inside a list, or the platform's output or a given stream. The
// routine has no separate way to hand the printer a traceback, so it writes the wanted traceback,
// cause and context into the exception object itself, calls the printer, then writes the saved
// values back. The enum and the table beneath it must keep the same order, because each constant
// indexes the parsed slot of its row.
enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };
static const ql_arg_t traceback_allowed_args[] = {
    {QL_QSTR_, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_value, QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_tb, QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_limit, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    {QL_QSTR_file, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    {QL_QSTR_chain, QL_ARG_BOOL, {.u_bool = true}},
};

static void traceback_exception_common(bool is_print_exception, ql_print_t *print, size_t n_args,
                                       const ql_obj_t *pos_args, ql_map_t *kw_args) {
    ql_arg_val_t args[QL_ARRAY_SIZE(traceback_allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(traceback_allowed_args), traceback_allowed_args,
                     args);
    ql_obj_t value = args[ARG_value].u_obj;
    ql_obj_t tb = args[ARG_tb].u_obj;
    // Null marks an argument that was not given, so passing just one of the pair raises
    // ValueError, while an explicit None for tb counts as given.
    if ((value == QL_OBJ_NULL) != (tb == QL_OBJ_NULL)) {
        ql_raise_ValueError_varg(QL_MSG(traceback_supply_both), QL_QSTR_value, QL_QSTR_tb);
    }
    if (value == QL_OBJ_NULL) {
        value = args[ARG_exc].u_obj;
    }
    ql_obj_t file = args[ARG_file].u_obj;
    if (file != ql_const_none) {
        // The shared table lets file parse for format_exception too, so any value but None is
        // turned down here as an unexpected keyword.
        if (!is_print_exception) {
            ql_raise_TypeError_varg(QL_MSG(unexpected_keyword_argument), QL_QSTR_file);
        }
        ql_get_stream_raise(file, QL_STREAM_OP_WRITE);
        print->data = QL_OBJ_TO_PTR(file);
        print->print_strn = ql_stream_write_adaptor;
    }
    if (!ql_obj_is_exception_instance(value)) {
        ql_raise_TypeError(QL_MSG(traceback_invalid_exception));
    }
    ql_int_t limit = 0;
    bool print_tb = true;
    if (args[ARG_limit].u_obj != ql_const_none) {
        limit = ql_obj_get_int(args[ARG_limit].u_obj);
        print_tb = limit != 0;
    }

    ql_obj_exception_t *exc = ql_obj_exception_get_native(value);
    ql_obj_traceback_t *saved_tb = exc->traceback;
    ql_obj_t saved_cause = exc->cause;
    ql_obj_t saved_context = exc->context;
    if (!args[ARG_chain].u_bool) {
        exc->cause = ql_const_none;
        exc->context = ql_const_none;
    }
    if (tb != QL_OBJ_NULL) {
        // A given tb of None, or a limit of 0 beside a given tb, installs the constant empty
        // traceback; with tb left out, the exception keeps its own.
        if (tb != ql_const_none && print_tb) {
            ql_arg_validate_type(tb, &ql_type_traceback, QL_QSTR_tb);
            exc->traceback = ql_obj_to_ptr<ql_obj_traceback_t>(tb);
        } else {
            exc->traceback = const_cast<ql_obj_traceback_t *>(&ql_const_empty_traceback_obj);
        }
    }

    nlr_buf_t nlr;
    // nlr_push returns zero at first and nonzero when the printing raises, so both outcomes reach
    // the restoring lines. A raise has already unlinked the buffer, hence nlr_pop on the normal
    // path alone.
    bool raised = nlr_push(&nlr) != 0;
    if (!raised) {
        shared_module_traceback_print_exception(value, print, limit);
        nlr_pop();
    }
    exc->traceback = saved_tb;
    exc->cause = saved_cause;
    exc->context = saved_context;
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
}

static ql_obj_t traceback_format_exception(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    ql_print_t print;
    vstr_t vstr;
    // Ties the printer to vstr, so what the common routine prints is appended there.
    vstr_init_print(&vstr, 0, &print);
    traceback_exception_common(false, &print, n_args, pos_args, kw_args);
    ql_obj_t output = ql_obj_new_str_from_vstr(&vstr);
    // The list holds one string with the whole report, not one string per line.
    return ql_obj_new_list(1, &output);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

static ql_obj_t traceback_print_exception(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // A copy, so redirecting it to file leaves the platform's printer as it was.
    ql_print_t print = ql_plat_print;
    traceback_exception_common(true, &print, n_args, pos_args, kw_args);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

static const ql_rom_map_elem_t ql_module_traceback_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_traceback)},
    {QL_ROM_QSTR(QL_QSTR_format_exception), QL_ROM_PTR(&traceback_format_exception_obj)},
    {QL_ROM_QSTR(QL_QSTR_print_exception), QL_ROM_PTR(&traceback_print_exception_obj)},
};
BK_DEFINE_MODULE(traceback, ql_module_traceback_globals_table);
QL_REGISTER_MODULE(QL_QSTR_traceback, ql_module_traceback);

// The getpass module: getpass(prompt=None, stream=None).
#include "shared-bindings/getpass/__init__.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/util/kit.h"

// Parses two optional arguments, turns the stream, if one is given, into a print target, and hands
// prompt and target to the shared implementation, whose result is returned unchanged. The order of
// this enum must match the rows of the argument table, since the parsed values are fetched by
// these indexes.
enum { ARG_prompt, ARG_stream };
static const ql_arg_t getpass_allowed_args[] = {
    {QL_QSTR_prompt, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    {QL_QSTR_stream, QL_ARG_OBJ, {.u_obj = ql_const_none}},
};

static ql_obj_t getpass_getpass(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    ql_arg_val_t args[QL_ARRAY_SIZE(getpass_allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(getpass_allowed_args), getpass_allowed_args, args);
    const char *prompt = "Password: ";
    if (args[ARG_prompt].u_obj != ql_const_none) {
        prompt = ql_obj_str_get_str(args[ARG_prompt].u_obj);
    }
    // A local copy of the platform printer, so redirecting it for one call leaves the global one
    // untouched.
    ql_print_t print = ql_plat_print;
    ql_obj_t stream = args[ARG_stream].u_obj;
    if (stream != ql_const_none) {
        // Raises for an object that cannot be written to before any prompt goes out; the adaptor
        // then finds the stream through data.
        ql_get_stream_raise(stream, QL_STREAM_OP_WRITE);
        print.data = QL_OBJ_TO_PTR(stream);
        print.print_strn = ql_stream_write_adaptor;
    }
    return shared_module_getpass_getpass(prompt, &print);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

static const ql_rom_map_elem_t ql_module_getpass_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_getpass)},
    {QL_ROM_QSTR(QL_QSTR_getpass), QL_ROM_PTR(&getpass_getpass_obj)},
};
BK_DEFINE_MODULE(getpass, ql_module_getpass_globals_table);
QL_REGISTER_MODULE(QL_QSTR_getpass, ql_module_getpass);

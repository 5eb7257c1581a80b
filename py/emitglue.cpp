// Raw-code records and the function objects made from them.
#include "py/emitglue.h"

#include <cassert>

#include "py/misc.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/runtime.h"
#include "py/translate.h"

ql_raw_code_t *ql_emit_glue_new_raw_code(void) {
    ql_raw_code_t *rc = m_new<ql_raw_code_t>(1);
    rc->kind = QL_CODE_RESERVED;
    return rc;
}

void ql_emit_glue_assign_bytecode(ql_raw_code_t *rc, const uint8_t *code, const ql_ptr<const ql_raw_code_t> *children,
                                  unsigned scope_flags) {
    rc->kind = QL_CODE_BYTECODE;
    rc->is_generator = (scope_flags & QL_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & QL_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    rc->children = children;
}

// The frame set-up reads the defaults from the function object at the
// places the prelude names, so the defaults given must be exactly the ones
// the prelude counts.  Compiled code always matches; a malformed .qly file
// may not, and is stopped here rather than read beyond the object.
static void check_defaults(const uint8_t *code, const ql_obj_t *def_args) {
    const uint8_t *ip = code;
    ql_bc_signature_t sig;
    ql_bc_decode_signature(&ip, &sig);
    size_t n_def = 0;
    bool has_kw_defaults = false;
    if (def_args != nullptr) {
        if (def_args[0] != QL_OBJ_NULL) {
            if (!ql_obj_is_type(def_args[0], &ql_type_tuple)) {
                ql_raise_RuntimeError(QL_MSG(bytecode_malformed));
            }
            n_def = ql_obj_to_ptr<ql_obj_tuple_t>(def_args[0])->len;
        }
        if (def_args[1] != QL_OBJ_NULL) {
            if (!ql_obj_is_type(def_args[1], &ql_type_dict)) {
                ql_raise_RuntimeError(QL_MSG(bytecode_malformed));
            }
            has_kw_defaults = true;
        }
    }
    if (n_def != sig.n_def_pos_args || sig.n_def_pos_args > sig.n_pos_args ||
        has_kw_defaults != ((sig.scope_flags & QL_SCOPE_FLAG_DEFKWARGS) != 0)) {
        ql_raise_RuntimeError(QL_MSG(bytecode_malformed));
    }
}

ql_obj_t ql_make_function_from_proto_fun(const ql_raw_code_t *rc, const ql_module_context_t *context,
                                         const ql_obj_t *def_args) {
    assert(rc != nullptr && rc->kind == QL_CODE_BYTECODE);
    check_defaults(rc->fun_data, def_args);
    ql_obj_t fun = ql_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    if (rc->is_async) {
        ql_obj_to_ptr<ql_obj_base_t>(fun)->type = &ql_type_coro_wrap;
    } else if (rc->is_generator) {
        ql_obj_to_ptr<ql_obj_base_t>(fun)->type = &ql_type_gen_wrap;
    }
    return fun;
}

ql_obj_t ql_make_closure_from_proto_fun(const ql_raw_code_t *rc, const ql_module_context_t *context,
                                        size_t n_closed_over, const ql_obj_t *args) {
    const ql_obj_t *def_args = nullptr;
    if (n_closed_over & 0x100) {
        def_args = args;
        args += 2;
    }
    ql_obj_t fun = ql_make_function_from_proto_fun(rc, context, def_args);
    return ql_obj_new_closure(fun, n_closed_over & 0xff, args);
}

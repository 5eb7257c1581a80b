// The one interpreter state record, zero-filled at process start, and its
// reset at every VM start.
#include "py/qlstate.h"

#include "py/attrcache.h"
#include "py/bufferlend.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/runtime.h"

ql_state_ctx_t ql_state_ctx;

// The heap, the frame stack and the stack limits are set by the VM start
// before this runs; the mount chain, line-editor history, key scanners,
// time source and warnings action belong to their owners and carry over.
void ql_init(void) {
    qstr_init();
    ql_attr_cache_reset();
    ql_buffer_lend_reset();
    QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
    ql_obj_exception_initialize0(&QL_STATE_VM(ql_kbd_exception), &ql_type_KeyboardInterrupt);
    ql_obj_exception_initialize0(&QL_STATE_VM(ql_reload_exception), &ql_type_ReloadException);
    QL_STATE_VM(ql_optimise_value) = 0;
    ql_obj_dict_init(&QL_STATE_VM(ql_loaded_modules_dict), 3);
    ql_obj_dict_init(&QL_STATE_VM(dict_main), 1);
    ql_obj_dict_store(QL_OBJ_FROM_PTR(&QL_STATE_VM(dict_main)), QL_OBJ_NEW_QSTR(QL_QSTR___name__),
                      QL_OBJ_NEW_QSTR(QL_QSTR___main__));
    QL_STATE_THREAD(dict_locals) = &QL_STATE_VM(dict_main);
    QL_STATE_THREAD(dict_globals) = &QL_STATE_VM(dict_main);
    QL_STATE_VM(ql_module_builtins_override_dict) = nullptr;
    QL_STATE_VM(asyncio_context) = QL_OBJ_NULL;
    ql_obj_t empty = QL_OBJ_NEW_QSTR(QL_QSTR_);
    QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH] = ql_obj_new_list(1, &empty);
    ql_obj_list_init(&QL_STATE_VM(ql_sys_argv_obj), 0);
}

void ql_deinit(void) {
}

void ql_globals_locals_set_from_nlr_jump_callback(void *ctx_in) {
    nlr_jump_callback_node_globals_locals_t *ctx = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx_in);
    QL_STATE_THREAD(dict_globals) = ctx->globals;
    QL_STATE_THREAD(dict_locals) = ctx->locals;
}

void ql_globals_locals_enter(nlr_jump_callback_node_globals_locals_t *ctx, ql_obj_dict_t *globals,
                             ql_obj_dict_t *locals) {
    ctx->globals = QL_STATE_THREAD(dict_globals);
    ctx->locals = QL_STATE_THREAD(dict_locals);
    QL_STATE_THREAD(dict_globals) = globals;
    QL_STATE_THREAD(dict_locals) = locals;
    nlr_push_jump_callback(&ctx->callback, ql_globals_locals_set_from_nlr_jump_callback);
}

void ql_call_function_1_from_nlr_jump_callback(void *ctx_in) {
    nlr_jump_callback_node_call_function_1_t *ctx = static_cast<nlr_jump_callback_node_call_function_1_t *>(ctx_in);
    ctx->func(ctx->arg);
}

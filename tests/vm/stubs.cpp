// Weak stand-ins for operations of other parts of the core that these tests
// link before those parts exist; the real definitions win when linked.
#include <cstring>

#include "py/objdict.h"
#include "py/runtime.h"
#include "py/scope.h"

#define WEAK __attribute__((weak))

WEAK id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

WEAK id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        scope->id_info_alloc = (uint16_t)(scope->id_info_alloc + 8);
        scope->id_info = m_renew<id_info_t>(scope->id_info, scope->id_info_alloc);
    }
    id = &scope->id_info[scope->id_info_len++];
    memset(id, 0, sizeof(*id));
    id->kind = (uint8_t)kind;
    id->qst = qst;
    return id;
}

// --- bytecode functions, until their objects are linked ---------------------------

#include "py/bc.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objtuple.h"
#include "py/objlist.h"

WEAK qstr ql_obj_fun_bc_get_name(ql_obj_t fun) {
    const ql_obj_fun_bc_t *self = ql_obj_to_ptr<const ql_obj_fun_bc_t>(fun);
    ql_bc_prelude_t prelude;
    ql_bc_prelude_decode(self->bytecode, &prelude);
    return self->context->constants.qstr_table[prelude.qstr_block_name_idx];
}

WEAK void ql_obj_fun_bc_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    if (dest[0] == QL_OBJ_NULL && attr == QL_QSTR___name__) {
        dest[0] = QL_OBJ_NEW_QSTR(ql_obj_fun_bc_get_name(self_in));
    }
}

static ql_obj_t stub_fun_bc_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_cstack_check();
    ql_obj_fun_bc_t *self = ql_obj_to_ptr<ql_obj_fun_bc_t>(self_in);
    const uint8_t *ip = self->bytecode;
    ql_bc_signature_t sig;
    ql_bc_decode_signature(&ip, &sig);
    auto *cs = static_cast<ql_code_state_t *>(ql_pystack_alloc(ql_code_state_size(sig.n_state, sig.n_exc_stack)));
    cs->fun_bc = self;
    cs->n_state = (uint16_t)sig.n_state;
    ql_setup_code_state(cs, n_args, n_kw, args);
    cs->old_globals = QL_STATE_THREAD(dict_globals);
    QL_STATE_THREAD(dict_globals) = self->context->module.globals;
    ql_vm_return_kind_t kind = ql_execute_bytecode(cs, QL_OBJ_NULL);
    QL_STATE_THREAD(dict_globals) = cs->old_globals;
    ql_obj_t result = kind == QL_VM_RETURN_NORMAL ? *cs->sp : cs->state[0];
    ql_pystack_free(cs);
    if (kind != QL_VM_RETURN_NORMAL) {
        nlr_jump(result);
    }
    return result;
}

extern const ql_obj_type_t ql_type_fun_bc WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_bc, QL_QSTR_function, QL_TYPE_FLAG_BIND_SELF, call, stub_fun_bc_call, attr,
                         ql_obj_fun_bc_attr);

WEAK ql_obj_t ql_obj_new_fun_bc(const ql_obj_t *def_args, const uint8_t *code, const ql_module_context_t *context,
                                const ql_ptr<const ql_raw_code_t> *child_table) {
    size_t n_def = 0;
    ql_obj_t *items = nullptr;
    ql_obj_t kw = QL_OBJ_NULL;
    if (def_args != nullptr) {
        if (def_args[0] != QL_OBJ_NULL) {
            ql_obj_get_array(def_args[0], &n_def, &items);
        }
        kw = def_args[1];
    }
    size_t n_extra = n_def + (kw != QL_OBJ_NULL ? 1 : 0);
    ql_obj_fun_bc_t *o = ql_obj_malloc<ql_obj_fun_bc_t>(&ql_type_fun_bc, n_extra * sizeof(ql_obj_t));
    o->context = context;
    o->child_table = child_table;
    o->bytecode = code;
    for (size_t i = 0; i < n_def; ++i) {
        o->extra_args[i] = items[i];
    }
    if (kw != QL_OBJ_NULL) {
        o->extra_args[n_def] = kw;
    }
    return QL_OBJ_FROM_PTR(o);
}

// --- other runtime operations -----------------------------------------------------

WEAK ql_vm_return_kind_t ql_resume(ql_obj_t self_in, ql_obj_t send_value, ql_obj_t throw_value, ql_obj_t *ret_val) {
    if (ql_obj_is_type(self_in, &ql_type_gen_instance)) {
        return ql_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }
    if (throw_value != QL_OBJ_NULL) {
        *ret_val = ql_make_raise_obj(throw_value);
        return QL_VM_RETURN_EXCEPTION;
    }
    ql_obj_t item = ql_iternext_allow_raise(self_in);
    if (item == QL_OBJ_NULL) {
        *ret_val = ql_const_none;
        return QL_VM_RETURN_NORMAL;
    }
    *ret_val = item;
    return QL_VM_RETURN_YIELD;
}

WEAK void ql_load_super_method(qstr attr, ql_obj_t *dest) {
    (void)attr;
    (void)dest;
    ql_raise_NotImplementedError(nullptr);
}

WEAK ql_obj_t ql_obj_new_set(size_t n_args, ql_obj_t *items) {
    return ql_obj_new_list(n_args, items);
}

WEAK void ql_obj_set_store(ql_obj_t self_in, ql_obj_t item) {
    ql_obj_list_append(self_in, item);
}

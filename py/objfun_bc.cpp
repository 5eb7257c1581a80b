// Bytecode functions: functions made from compiled code, and their call,
// which takes a frame from the frame stack and runs it in the interpreter.
#include <cassert>
#include <cstring>

#include "py/bc.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/pystack.h"
#include "py/qlprint.h"
#include "py/runtime.h"

qstr ql_obj_fun_bc_get_name(ql_obj_t fun) {
    const ql_obj_fun_bc_t *self = ql_obj_to_ptr<const ql_obj_fun_bc_t>(fun);
    const uint8_t *bc = ql_decode_uint_skip(ql_decode_uint_skip(self->bytecode));
    return self->context->constants.qstr_table[ql_decode_uint(&bc)];
}

static void fun_bc_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    ql_printf(print, "<function %q at %p>", ql_obj_fun_bc_get_name(o_in), QL_OBJ_TO_PTR(o_in));
}

// The frame of any call: the signature decoded in full, the general binding.
static __attribute__((noinline)) ql_code_state_t *fun_bc_frame(ql_obj_fun_bc_t *self, size_t n_args, size_t n_kw,
                                                               const ql_obj_t *args) {
    const uint8_t *ip = self->bytecode;
    ql_bc_signature_t sig;
    ql_bc_decode_signature(&ip, &sig);
    size_t n_state = sig.n_state;
    size_t n_exc_stack = sig.n_exc_stack;
    if (n_state > UINT16_MAX || n_exc_stack > UINT16_MAX) {
        // The frame records its size in 16 bits; a larger one never fits.
        ql_raise_type_arg(&ql_type_RuntimeError, QL_OBJ_NEW_QSTR(QL_QSTR_pystack_space_exhausted));
    }
    ql_code_state_t *code_state =
        static_cast<ql_code_state_t *>(ql_pystack_bump(ql_code_state_size(n_state, n_exc_stack)));
    code_state->fun_bc = self;
    code_state->n_state = (uint16_t)n_state;
    ql_setup_code_state(code_state, &sig, ip, n_args, n_kw, args);
    return code_state;
}

// A plain function never yields: the run ends with a return or an exception.
// The frame is released and the caller's globals are current again before an
// exception leaves the function.
ql_obj_t ql_obj_fun_bc_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_cstack_check();
    ql_obj_fun_bc_t *self = ql_obj_to_ptr<ql_obj_fun_bc_t>(self_in);
    const uint8_t *bc = self->bytecode;
    ql_code_state_t *code_state;
    // Most calls go to a function with a one-byte signature (no star or
    // keyword-only parameters, a small frame) and pass exactly its
    // positional parameters: their frame is made here without decoding the
    // signature into a record.
    uint8_t z = bc[0];
    if (ql_bc_signature_is_short(z) && n_kw == 0 && n_args == ql_bc_short_n_pos_args(z) && (bc[1] & 0x81) == 0) {
        size_t n_state = ql_bc_short_n_state(z);
        code_state = static_cast<ql_code_state_t *>(
            ql_pystack_bump(ql_code_state_size(n_state, ql_bc_short_n_exc_stack(z))));
        code_state->fun_bc.addr = self_in;
        code_state->n_state = (uint16_t)n_state;
        ql_bind_exact_positional(code_state, bc + 1, n_args, args);
    } else {
        code_state = fun_bc_frame(self, n_args, n_kw, args);
    }
    code_state->old_globals = QL_STATE_THREAD(dict_globals);
    QL_STATE_THREAD(dict_globals) = self->context->module.globals;
    ql_vm_return_kind_t kind = ql_execute_bytecode(code_state, QL_OBJ_NULL);
    QL_STATE_THREAD(dict_globals) = code_state->old_globals;
    ql_obj_t result;
    if (kind == QL_VM_RETURN_NORMAL) {
        result = *code_state->sp;
    } else {
        assert(kind == QL_VM_RETURN_EXCEPTION && "a plain function never yields");
        result = code_state->state[0];
    }
    ql_pystack_release(code_state);
    if (kind == QL_VM_RETURN_EXCEPTION) {
        nlr_raise(result);
    }
    return result;
}

void ql_obj_fun_bc_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_NULL) {
        return;
    }
    if (attr == QL_QSTR___name__) {
        dest[0] = QL_OBJ_NEW_QSTR(ql_obj_fun_bc_get_name(self_in));
    } else if (attr == QL_QSTR___globals__) {
        const ql_obj_fun_bc_t *self = ql_obj_to_ptr<const ql_obj_fun_bc_t>(self_in);
        dest[0] = QL_OBJ_FROM_PTR(self->context->module.globals.get());
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_bc, QL_QSTR_function, QL_TYPE_FLAG_BIND_SELF, print, fun_bc_print, call,
                         ql_obj_fun_bc_call, attr, ql_obj_fun_bc_attr);

ql_obj_t ql_obj_new_fun_bc(const ql_obj_t *def_args, const uint8_t *code, const ql_module_context_t *context,
                           const ql_ptr<const ql_raw_code_t> *child_table) {
    size_t n_def_args = 0;
    const ql_obj_t *def_items = nullptr;
    ql_obj_t def_kw_args = QL_OBJ_NULL;
    if (def_args != nullptr) {
        if (def_args[0] != QL_OBJ_NULL) {
            assert(ql_obj_is_type(def_args[0], &ql_type_tuple));
            ql_obj_items_t defaults = ql_obj_get_items(def_args[0]);
            n_def_args = defaults.size();
            def_items = defaults.data();
        }
        if (def_args[1] != QL_OBJ_NULL) {
            assert(ql_obj_is_type(def_args[1], &ql_type_dict));
            def_kw_args = def_args[1];
        }
    }
    size_t n_extra_args = n_def_args + (def_kw_args != QL_OBJ_NULL ? 1 : 0);
    ql_obj_fun_bc_t *o = ql_obj_malloc<ql_obj_fun_bc_t>(&ql_type_fun_bc, m_checked_size(n_extra_args, sizeof(ql_obj_t)));
    o->context = context;
    o->child_table = child_table;
    o->bytecode = code;
    if (n_def_args > 0) {
        memcpy(o->extra_args, def_items, n_def_args * sizeof(ql_obj_t));
    }
    if (def_kw_args != QL_OBJ_NULL) {
        o->extra_args[n_def_args] = def_kw_args;
    }
    return QL_OBJ_FROM_PTR(o);
}

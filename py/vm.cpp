// The bytecode interpreter: the dispatch loop over one frame, the value-stack
// machine, and the handling of exceptions that arrive in the frame (handler
// search, chaining, unwinding through finally and with blocks).
#include <cassert>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/translate.h"


// Raised when bytecode breaks an invariant that only a malformed .qly file
// can break and that the loader cannot see before the code runs (a forged
// unwind marker, a non-cell where a cell must be, a frame overrun).
QL_NORETURN static void raise_malformed_bytecode(void) {
    ql_raise_RuntimeError(QL_MSG(bytecode_malformed));
}

QL_NORETURN static void raise_unbound_local(void) {
    ql_raise_msg(&ql_type_NameError, QL_MSG(local_variable_referenced_before_assignment));
}

// The exception being handled: the prev_exc of the topmost record that
// holds one.  Records entered by an unwind jump or a return keep a small int
// there, which is no exception.
static ql_obj_t exception_being_handled(ql_exc_stack_t *exc_stack, ql_exc_stack_t *exc_sp) {
    for (; exc_sp >= exc_stack; --exc_sp) {
        ql_obj_t e = exc_sp->prev_exc;
        if (e != QL_OBJ_NULL && !ql_obj_is_small_int(e)) {
            return e;
        }
    }
    return QL_OBJ_NULL;
}

static void set_context(ql_obj_t exc, ql_obj_t context) {
    if (context != QL_OBJ_NULL && context != exc && ql_obj_is_exception_instance(exc)) {
        ql_obj_exception_get_native(exc)->context = context;
    }
}

// Compiled code only reaches cells through slots that hold one; malformed
// code can name any slot, even one that is still empty.
static ql_obj_t *cell_content(ql_obj_t *local) {
    if (*local == QL_OBJ_NULL || !ql_obj_is_type(*local, &ql_type_cell)) {
        raise_malformed_bytecode();
    }
    return &ql_obj_to_ptr<ql_obj_cell_t>(*local)->obj;
}

// The word above the arguments of a star call says which of them are
// starred; compiled code always puts a small int there.
static void check_star_word(const ql_obj_t *sp) {
    if (!ql_obj_is_small_int(*sp)) {
        raise_malformed_bytecode();
    }
}

// An instance of a plain class made at run time answers from its members or
// its classes' dicts without the general attribute path.
static ql_obj_t load_attr(ql_obj_t obj, qstr attr) {
    ql_obj_t dest[2];
    if (!ql_obj_instance_load_fast(obj, attr, dest)) {
        return ql_load_attr(obj, attr);
    }
    return dest[1] == QL_OBJ_NULL ? dest[0] : ql_obj_new_bound_meth(dest[0], dest[1]);
}

// A new function from child i of the running function.
static ql_obj_t make_function(ql_code_state_t *code_state, size_t child, const ql_obj_t *def_args) {
    const ql_obj_fun_bc_t *fun = code_state->fun_bc;
    return ql_make_function_from_proto_fun(fun->child_table[child], fun->context, def_args);
}

static ql_obj_t make_closure(ql_code_state_t *code_state, size_t child, size_t n_word, const ql_obj_t *args) {
    const ql_obj_fun_bc_t *fun = code_state->fun_bc;
    return ql_make_closure_from_proto_fun(fun->child_table[child], fun->context, n_word, args);
}

// Calls fun on the words at args: bytecode functions directly, everything
// else through its type's call slot.
static inline ql_obj_t call_function(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    if (ql_obj_is_obj(fun) && ql_obj_to_ptr<ql_obj_base_t>(fun)->type == &ql_type_fun_bc) {
        return ql_obj_fun_bc_call(fun, n_args, n_kw, args);
    }
    return ql_call_function_n_kw_no_turn(fun, n_args, n_kw, args);
}

// A method call's words: the function, self or null, then the arguments.
static inline ql_obj_t call_method(size_t n_args, size_t n_kw, const ql_obj_t *args) {
    if (args[1] == QL_OBJ_NULL) {
        return call_function(args[0], n_args, n_kw, args + 2);
    }
    return call_function(args[0], n_args + 1, n_kw, args + 1);
}

#define DECODE_UINT (ql_decode_uint(&ip))
#define DECODE_QSTR ((qstr)qstr_table[ql_decode_uint(&ip)])
#define DECODE_JUMP(opcode) (ql_decode_jump(opcode, &ip))
#define PUSH(v) (*++sp = (v))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(v) (*sp = (v))

// The pending check after jumps, conditional jumps and method calls: the
// background callbacks run every time; a pending exception is raised here,
// as if by the instruction that code_state->ip still names.
static void pending_check(void) {
    background_callback_run_all();
    if (QL_UNLIKELY(QL_STATE_MEM(gc_finalisers_pending))) {
        gc_run_pending_finalisers();
    }
    if (QL_STATE_THREAD(ql_pending_exception) != QL_OBJ_NULL) {
        ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

// The stack-slice path: a slice that lives on the machine stack for one
// subscript of a type that promises not to keep it.
static bool try_stack_slice(const uint8_t **ip_in, ql_obj_t **sp_in, ql_obj_t step) {
    const uint8_t *ip = *ip_in;
    ql_obj_t *sp = *sp_in;
    if (*ip != QL_BC_LOAD_SUBSCR && *ip != QL_BC_STORE_SUBSCR) {
        return false;
    }
    ql_obj_t obj = sp[-2];
    if (!(ql_obj_get_type(obj)->flags & QL_TYPE_FLAG_STACK_SLICE)) {
        return false;
    }
    ql_obj_slice_t slice = {{&ql_type_slice}, sp[-1], sp[0], step};
    ql_obj_t slice_obj = QL_OBJ_FROM_PTR(&slice);
    if (*ip == QL_BC_LOAD_SUBSCR) {
        sp -= 2;
        *sp = ql_obj_subscr(obj, slice_obj, QL_OBJ_SENTINEL);
    } else {
        ql_obj_subscr(obj, slice_obj, sp[-3]);
        sp -= 4;
    }
    *ip_in = ip + 1;
    *sp_in = sp;
    return true;
}

// A new handler record above exc_sp, for a block whose handler starts at
// handler and whose stack position is sp.
static ql_exc_stack_t *push_handler(ql_exc_stack_t *exc_sp, ql_exc_stack_t *exc_limit, const uint8_t *handler,
                                    ql_obj_t *sp, uint32_t tag) {
    ql_exc_stack_t *rec = exc_sp + 1;
    if (rec >= exc_limit) {
        raise_malformed_bytecode();
    }
    rec->handler = handler;
    rec->val_sp = ql_ptr<ql_obj_t>::from_native(sp) | tag;
    rec->prev_exc = QL_OBJ_NULL;
    return rec;
}

// A finally or with block entered by an unwind jump finds the destination
// and the count above its record, one entered by a return the value and -1.
// What its END_FINALLY does next comes from the record, not from those
// words: the record keeps, as a small int, where the jump is and how many
// records it has still to leave, or kReturnPending.  Resuming from the
// record puts the stack back where the jump left it whatever the block's
// code did with the words.
static constexpr ql_int_t kReturnPending = -1;
static constexpr size_t kUnwindSiteLimit = (size_t)1 << 22;

// Truth of a condition; the bools a comparison leaves are decided here.
static inline bool truth(ql_obj_t v) {
    if (v == ql_const_true) {
        return true;
    }
    if (v == ql_const_false) {
        return false;
    }
    if (ql_obj_is_small_int(v)) {
        return v != QL_OBJ_NEW_SMALL_INT(0);
    }
    return ql_obj_is_true(v);
}

// The commonest operations on two small ints, done here without the
// operator dispatch; null when the result would leave the small range or
// the operation is another one (the dispatch then does it).
static inline ql_obj_t small_int_op(ql_binary_op_t op, ql_int_t a, ql_int_t b) {
    if (op <= QL_BINARY_OP_NOT_EQUAL) {
        return ql_obj_new_bool(ql_compare_values(op, a, b));
    }
    switch (op) {
        case QL_BINARY_OP_ADD:
        case QL_BINARY_OP_INPLACE_ADD: {
            ql_int_t r = a + b;  // both within 31 bits: no machine overflow
            return QL_SMALL_INT_FITS(r) ? QL_OBJ_NEW_SMALL_INT(r) : QL_OBJ_NULL;
        }
        case QL_BINARY_OP_SUBTRACT:
        case QL_BINARY_OP_INPLACE_SUBTRACT: {
            ql_int_t r = a - b;
            return QL_SMALL_INT_FITS(r) ? QL_OBJ_NEW_SMALL_INT(r) : QL_OBJ_NULL;
        }
        case QL_BINARY_OP_MULTIPLY:
        case QL_BINARY_OP_INPLACE_MULTIPLY: {
            ql_int_t r;
            if (__builtin_mul_overflow(a, b, &r) || !QL_SMALL_INT_FITS(r)) {
                return QL_OBJ_NULL;
            }
            return QL_OBJ_NEW_SMALL_INT(r);
        }
        case QL_BINARY_OP_TRUE_DIVIDE:
        case QL_BINARY_OP_INPLACE_TRUE_DIVIDE:
            return b == 0 ? QL_OBJ_NULL : ql_obj_new_float((ql_float_t)a / (ql_float_t)b);
        case QL_BINARY_OP_MODULO:
        case QL_BINARY_OP_INPLACE_MODULO:
            // The dispatch raises for a zero divisor.
            return b == 0 ? QL_OBJ_NULL : QL_OBJ_NEW_SMALL_INT(ql_small_int_modulo(a, b));
        case QL_BINARY_OP_FLOOR_DIVIDE:
        case QL_BINARY_OP_INPLACE_FLOOR_DIVIDE: {
            if (b == 0) {
                return QL_OBJ_NULL;
            }
            ql_int_t r = ql_small_int_floor_divide(a, b);
            return QL_SMALL_INT_FITS(r) ? QL_OBJ_NEW_SMALL_INT(r) : QL_OBJ_NULL;
        }
        case QL_BINARY_OP_LSHIFT:
        case QL_BINARY_OP_INPLACE_LSHIFT: {
            // The dispatch raises for a negative count and widens to a long
            // int where the result leaves the small range.
            if (b < 0 || b > 31 || a > (QL_SMALL_INT_MAX >> b) || a < (QL_SMALL_INT_MIN >> b)) {
                return QL_OBJ_NULL;
            }
            ql_int_t r = (ql_int_t)((ql_uint_t)a << b);
            return QL_SMALL_INT_FITS(r) ? QL_OBJ_NEW_SMALL_INT(r) : QL_OBJ_NULL;
        }
        case QL_BINARY_OP_RSHIFT:
        case QL_BINARY_OP_INPLACE_RSHIFT:
            return b < 0 ? QL_OBJ_NULL : QL_OBJ_NEW_SMALL_INT(a >> (b > 31 ? 31 : b));
        case QL_BINARY_OP_AND:
        case QL_BINARY_OP_INPLACE_AND:
            return QL_OBJ_NEW_SMALL_INT(a & b);
        case QL_BINARY_OP_OR:
        case QL_BINARY_OP_INPLACE_OR:
            return QL_OBJ_NEW_SMALL_INT(a | b);
        case QL_BINARY_OP_XOR:
        case QL_BINARY_OP_INPLACE_XOR:
            return QL_OBJ_NEW_SMALL_INT(a ^ b);
        default:
            return QL_OBJ_NULL;
    }
}

// Decodes the unwind jump at site: its destination and count; answers the
// address just past it (handlers at or after it have not started).
static const uint8_t *decode_unwind_jump(const uint8_t *site, const uint8_t **dest, ql_uint_t *count) {
    if (*site != QL_BC_UNWIND_JUMP) {
        raise_malformed_bytecode();
    }
    const uint8_t *p = site + 1;
    ql_int_t offset = ql_decode_jump(QL_BC_UNWIND_JUMP, &p);
    *dest = p + offset;
    *count = *p++;
    return p;
}

// The stack position of a handler record, checked to leave room for the n
// words its handler is entered with.
static ql_obj_t *handler_sp(ql_code_state_t *code_state, const ql_exc_stack_t *rec, ql_obj_t *stack_top, size_t n) {
    ql_obj_t *rsp = ql_exc_stack_sp(rec);
    if (rsp + n > stack_top || rsp < &code_state->state[0] - 1) {
        raise_malformed_bytecode();
    }
    return rsp;
}

// Whether the top record was entered by an unwind jump or a return.
static bool unwinding_through(const ql_exc_stack_t *exc_stack, const ql_exc_stack_t *exc_sp) {
    return exc_sp >= exc_stack && ql_obj_is_small_int(exc_sp->prev_exc);
}

// One handler search for an exception arriving in the frame.  Answers true
// when a handler takes it (code_state holds the handler's ip and sp), false
// when the exception leaves the frame.
static bool find_handler(ql_code_state_t *code_state, ql_exc_stack_t *exc_stack, ql_exc_stack_t *volatile *exc_sp_v,
                         ql_obj_t exc) {
    const uint8_t *ip = code_state->ip;
    if ((*ip == QL_BC_FOR_ITER || *ip == QL_BC_YIELD_FROM) &&
        ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(ql_obj_get_type(exc)), QL_OBJ_FROM_PTR(&ql_type_StopIteration))) {
        if (*ip == QL_BC_FOR_ITER) {
            const uint8_t *p = ip + 1;
            ql_int_t offset = ql_decode_jump(QL_BC_FOR_ITER, &p);
            code_state->ip = p + offset;
            code_state->sp = code_state->sp - 4;
            return true;
        }
        if (*ip == QL_BC_YIELD_FROM) {
            *code_state->sp = ql_obj_exception_get_value(exc);
            code_state->ip = ip + 1;
            return true;
        }
    }
    if (*ip != QL_BC_END_FINALLY && *ip != QL_BC_RAISE_LAST && ql_obj_is_exception_instance(exc)) {
        qstr file, block;
        size_t line;
        ql_code_state_traceback_position(code_state, &file, &line, &block);
        ql_obj_exception_add_traceback(exc, file, line, block);
    }
    ql_exc_stack_t *exc_sp = *exc_sp_v;
    while (exc_sp >= exc_stack && exc_sp->handler.get() <= ip) {
        --exc_sp;
    }
    *exc_sp_v = exc_sp;
    if (exc_sp < exc_stack) {
        return false;
    }
    ql_obj_t *sp = ql_exc_stack_sp(exc_sp);
    if (sp + 1 > &code_state->state[code_state->n_state - 1]) {
        // Only a malformed frame puts a handler's stack at the top word.
        return false;
    }
    ql_obj_t handled = exception_being_handled(exc_stack, exc_sp);
    exc_sp->prev_exc = exc;
    set_context(exc, handled);
    *++sp = exc;
    code_state->ip = exc_sp->handler;
    code_state->sp = sp;
    return true;
}

// The handler-record count of a signature, the one field the loop needs: bit
// 2 of the first byte, then bit 1 of each further byte (a resumed generator
// decodes it on every resumption).
static size_t signature_n_exc_stack(const uint8_t *p) {
    uint8_t z = *p;
    size_t e = (z >> 2) & 1;
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *++p;
        if (n < 31) {
            e |= (size_t)(uint32_t)((z & 0x02u) << n);
        }
    }
    return e;
}

// --- the handler table -----------------------------------------------------------

// The binary operators in the order of their opcodes.
#define QL_VM_BINARY_OPS(ONE)                                                                  \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_LESS, op_binary_less)                             \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_MORE, op_binary_more)                             \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_EQUAL, op_binary_equal)                           \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_LESS_EQUAL, op_binary_less_equal)                 \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_MORE_EQUAL, op_binary_more_equal)                 \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_NOT_EQUAL, op_binary_not_equal)                   \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_IN, op_binary_in)                                 \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_IS, op_binary_is)                                 \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_EXCEPTION_MATCH, op_binary_exception_match)       \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_OR, op_binary_inplace_or)                 \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_XOR, op_binary_inplace_xor)               \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_AND, op_binary_inplace_and)               \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_LSHIFT, op_binary_inplace_lshift)         \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_RSHIFT, op_binary_inplace_rshift)         \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_ADD, op_binary_inplace_add)               \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_SUBTRACT, op_binary_inplace_subtract)     \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_MULTIPLY, op_binary_inplace_multiply)     \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_MAT_MULTIPLY, op_binary_inplace_mat_multiply) \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_FLOOR_DIVIDE, op_binary_inplace_floor_divide) \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_TRUE_DIVIDE, op_binary_inplace_true_divide) \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_MODULO, op_binary_inplace_modulo)         \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_INPLACE_POWER, op_binary_inplace_power)           \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_OR, op_binary_or)                                 \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_XOR, op_binary_xor)                               \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_AND, op_binary_and)                               \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_LSHIFT, op_binary_lshift)                         \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_RSHIFT, op_binary_rshift)                         \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_ADD, op_binary_add)                               \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_SUBTRACT, op_binary_subtract)                     \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_MULTIPLY, op_binary_multiply)                     \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_MAT_MULTIPLY, op_binary_mat_multiply)             \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_FLOOR_DIVIDE, op_binary_floor_divide)             \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_TRUE_DIVIDE, op_binary_true_divide)               \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_MODULO, op_binary_modulo)                         \
    ONE(QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_POWER, op_binary_power)

// The sixteen locals that have load and store opcodes of their own, from
// opcode first on; each has a handler of its own.
#define QL_VM_LOCALS(ONE, first, prefix)                                                            \
    ONE(first + 0, prefix##0) ONE(first + 1, prefix##1) ONE(first + 2, prefix##2)                   \
    ONE(first + 3, prefix##3) ONE(first + 4, prefix##4) ONE(first + 5, prefix##5)                   \
    ONE(first + 6, prefix##6) ONE(first + 7, prefix##7) ONE(first + 8, prefix##8)                   \
    ONE(first + 9, prefix##9) ONE(first + 10, prefix##10) ONE(first + 11, prefix##11)               \
    ONE(first + 12, prefix##12) ONE(first + 13, prefix##13) ONE(first + 14, prefix##14)             \
    ONE(first + 15, prefix##15)

// The handler of every opcode byte, in byte order: ONE(opcode, label) is one
// byte, RUN(first, n, label) n bytes with one handler.
#define QL_VM_OPCODES(ONE, RUN)                                                   \
    RUN(0x00, 16, op_invalid)                                                     \
    ONE(QL_BC_LOAD_CONST_STRING, op_load_const_string)                            \
    ONE(QL_BC_LOAD_NAME, op_load_name)                                            \
    ONE(QL_BC_LOAD_GLOBAL, op_load_global)                                        \
    ONE(QL_BC_LOAD_ATTR, op_load_attr)                                            \
    ONE(QL_BC_LOAD_METHOD, op_load_method)                                        \
    ONE(QL_BC_LOAD_SUPER_METHOD, op_load_super_method)                            \
    ONE(QL_BC_STORE_NAME, op_store_name)                                          \
    ONE(QL_BC_STORE_GLOBAL, op_store_global)                                      \
    ONE(QL_BC_STORE_ATTR, op_store_attr)                                          \
    ONE(QL_BC_DELETE_NAME, op_delete_name)                                        \
    ONE(QL_BC_DELETE_GLOBAL, op_delete_global)                                    \
    ONE(QL_BC_IMPORT_NAME, op_import_name)                                        \
    ONE(QL_BC_IMPORT_FROM, op_import_from)                                        \
    RUN(0x1d, 3, op_invalid)                                                      \
    ONE(QL_BC_MAKE_CLOSURE, op_make_closure)                                      \
    ONE(QL_BC_MAKE_CLOSURE_DEFARGS, op_make_closure_defargs)                      \
    ONE(QL_BC_LOAD_CONST_SMALL_INT, op_load_const_small_int)                      \
    ONE(QL_BC_LOAD_CONST_OBJ, op_load_const_obj)                                  \
    ONE(QL_BC_LOAD_FAST_N, op_load_fast_n)                                        \
    ONE(QL_BC_LOAD_DEREF, op_load_deref)                                          \
    ONE(QL_BC_STORE_FAST_N, op_store_fast_n)                                      \
    ONE(QL_BC_STORE_DEREF, op_store_deref)                                        \
    ONE(QL_BC_DELETE_FAST, op_delete_fast)                                        \
    ONE(QL_BC_DELETE_DEREF, op_delete_deref)                                      \
    ONE(QL_BC_BUILD_TUPLE, op_build_tuple)                                        \
    ONE(QL_BC_BUILD_LIST, op_build_list)                                          \
    ONE(QL_BC_BUILD_MAP, op_build_map)                                            \
    ONE(QL_BC_BUILD_SET, op_build_set)                                            \
    ONE(QL_BC_BUILD_SLICE, op_build_slice)                                        \
    ONE(QL_BC_STORE_COMP, op_store_comp)                                          \
    ONE(QL_BC_UNPACK_SEQUENCE, op_unpack_sequence)                                \
    ONE(QL_BC_UNPACK_EX, op_unpack_ex)                                            \
    ONE(QL_BC_MAKE_FUNCTION, op_make_function)                                    \
    ONE(QL_BC_MAKE_FUNCTION_DEFARGS, op_make_function_defargs)                    \
    ONE(QL_BC_CALL_FUNCTION, op_call_function)                                    \
    ONE(QL_BC_CALL_FUNCTION_VAR_KW, op_call_function_var_kw)                      \
    ONE(QL_BC_CALL_METHOD, op_call_method)                                        \
    ONE(QL_BC_CALL_METHOD_VAR_KW, op_call_method_var_kw)                          \
    RUN(0x38, 8, op_invalid)                                                      \
    ONE(QL_BC_UNWIND_JUMP, op_unwind_jump)                                        \
    RUN(0x41, 1, op_invalid)                                                      \
    ONE(QL_BC_JUMP, op_jump)                                                      \
    ONE(QL_BC_POP_JUMP_IF_TRUE, op_pop_jump_if_true)                              \
    ONE(QL_BC_POP_JUMP_IF_FALSE, op_pop_jump_if_false)                            \
    ONE(QL_BC_JUMP_IF_TRUE_OR_POP, op_jump_if_true_or_pop)                        \
    ONE(QL_BC_JUMP_IF_FALSE_OR_POP, op_jump_if_false_or_pop)                      \
    ONE(QL_BC_SETUP_WITH, op_setup_with)                                          \
    ONE(QL_BC_SETUP_EXCEPT, op_setup_except)                                      \
    ONE(QL_BC_SETUP_FINALLY, op_setup_finally)                                    \
    ONE(QL_BC_POP_EXCEPT_JUMP, op_pop_except_jump)                                \
    ONE(QL_BC_FOR_ITER, op_for_iter)                                              \
    RUN(0x4c, 4, op_invalid)                                                      \
    ONE(QL_BC_LOAD_CONST_FALSE, op_load_const_false)                              \
    ONE(QL_BC_LOAD_CONST_NONE, op_load_const_none)                                \
    ONE(QL_BC_LOAD_CONST_TRUE, op_load_const_true)                                \
    ONE(QL_BC_LOAD_NULL, op_load_null)                                            \
    ONE(QL_BC_LOAD_BUILD_CLASS, op_load_build_class)                              \
    ONE(QL_BC_LOAD_SUBSCR, op_load_subscr)                                        \
    ONE(QL_BC_STORE_SUBSCR, op_store_subscr)                                      \
    ONE(QL_BC_DUP_TOP, op_dup_top)                                                \
    ONE(QL_BC_DUP_TOP_TWO, op_dup_top_two)                                        \
    ONE(QL_BC_POP_TOP, op_pop_top)                                                \
    ONE(QL_BC_ROT_TWO, op_rot_two)                                                \
    ONE(QL_BC_ROT_THREE, op_rot_three)                                            \
    ONE(QL_BC_WITH_CLEANUP, op_with_cleanup)                                      \
    ONE(QL_BC_END_FINALLY, op_end_finally)                                        \
    ONE(QL_BC_GET_ITER, op_get_iter)                                              \
    ONE(QL_BC_GET_ITER_STACK, op_get_iter_stack)                                  \
    RUN(0x60, 2, op_invalid)                                                      \
    ONE(QL_BC_STORE_MAP, op_store_map)                                            \
    ONE(QL_BC_RETURN_VALUE, op_return_value)                                      \
    ONE(QL_BC_RAISE_LAST, op_raise_last)                                          \
    ONE(QL_BC_RAISE_OBJ, op_raise_obj)                                            \
    ONE(QL_BC_RAISE_FROM, op_raise_from)                                          \
    ONE(QL_BC_YIELD_VALUE, op_yield_value)                                        \
    ONE(QL_BC_YIELD_FROM, op_yield_from)                                          \
    ONE(QL_BC_IMPORT_STAR, op_import_star)                                        \
    RUN(0x6a, 6, op_invalid)                                                      \
    RUN(QL_BC_LOAD_CONST_SMALL_INT_MULTI, 64, op_load_const_small_int_multi)      \
    QL_VM_LOCALS(ONE, QL_BC_LOAD_FAST_MULTI, op_load_fast_)                       \
    QL_VM_LOCALS(ONE, QL_BC_STORE_FAST_MULTI, op_store_fast_)                     \
    RUN(QL_BC_UNARY_OP_MULTI, 4, op_unary_op_multi)                               \
    RUN(0xd4, 3, op_invalid)                                                      \
    QL_VM_BINARY_OPS(ONE)                                                         \
    RUN(0xfa, 6, op_invalid)

// The spans above cover every byte once, in order.
struct vm_span_t {
    unsigned first;
    unsigned n;
};
#define VM_SPAN_ONE(op, label) {op, 1},
#define VM_SPAN_RUN(first, n, label) {first, n},
static constexpr vm_span_t kOpcodeSpans[] = {QL_VM_OPCODES(VM_SPAN_ONE, VM_SPAN_RUN)};
static constexpr bool opcode_spans_cover_bytes() {
    unsigned next = 0;
    for (const vm_span_t &s : kOpcodeSpans) {
        if (s.first != next) {
            return false;
        }
        next += s.n;
    }
    return next == 256;
}
static_assert(opcode_spans_cover_bytes(), "the handler table must list every opcode byte in order");
static_assert(QL_BC_BINARY_OP_MULTI_NUM == QL_BINARY_OP_POWER + 1 && QL_BC_UNARY_OP_MULTI_NUM == 4);

#define VM_REPEAT_1(x) x,
#define VM_REPEAT_2(x) x, x,
#define VM_REPEAT_3(x) x, x, x,
#define VM_REPEAT_4(x) x, x, x, x,
#define VM_REPEAT_6(x) VM_REPEAT_3(x) VM_REPEAT_3(x)
#define VM_REPEAT_8(x) VM_REPEAT_4(x) VM_REPEAT_4(x)
#define VM_REPEAT_16(x) VM_REPEAT_8(x) VM_REPEAT_8(x)
#define VM_REPEAT_64(x) VM_REPEAT_16(x) VM_REPEAT_16(x) VM_REPEAT_16(x) VM_REPEAT_16(x)
#define VM_ENTRY_ONE(op, label) &&label,
#define VM_ENTRY_RUN(first, n, label) VM_REPEAT_##n(&&label)

// Every handler ends by going straight to the next opcode's handler, so each
// has an indirect jump of its own.  code_state->ip names the instruction that
// runs: tracebacks, handler searches and pending exceptions read it.  ip
// stays inside the function's bytecode, whose address fits a handle.
#define DISPATCH()                                                  \
    do {                                                            \
        code_state->ip.addr = (uint32_t)(uintptr_t)ip;              \
        goto *op_handler[*ip++];                                         \
    } while (0)

// The jumps of `and` and `or`: taken when the top's truth is want, else the
// top is popped.
#define VM_JUMP_OR_POP_HANDLER(label, opcode, want) \
    label: {                                        \
        ql_int_t offset = DECODE_JUMP(opcode);      \
        if (truth(TOP()) == (want)) {               \
            ip += offset;                           \
        } else {                                    \
            sp -= 1;                                \
        }                                           \
        pending_check();                            \
        DISPATCH();                                 \
    }

// Loads and stores of the locals with opcodes of their own.
#define VM_LOAD_FAST_HANDLER(opcode, label)                              \
    label: {                                                             \
        ql_obj_t v = fastn[-(ptrdiff_t)((opcode) - QL_BC_LOAD_FAST_MULTI)]; \
        if (v == QL_OBJ_NULL) {                                          \
            raise_unbound_local();                                       \
        }                                                                \
        PUSH(v);                                                         \
        DISPATCH();                                                      \
    }
#define VM_STORE_FAST_HANDLER(opcode, label)                             \
    label:                                                               \
        fastn[-(ptrdiff_t)((opcode) - QL_BC_STORE_FAST_MULTI)] = POP();  \
        DISPATCH();

// One binary operator: two small ints are done here when the operator is a
// cheap one, everything else by the operator dispatch.
#define VM_BINARY_HANDLER(opcode, label)                                                              \
    label: {                                                                                          \
        constexpr ql_binary_op_t op = (ql_binary_op_t)((opcode) - QL_BC_BINARY_OP_MULTI);             \
        ql_obj_t rhs = POP();                                                                         \
        ql_obj_t lhs = TOP();                                                                         \
        ql_obj_t result = QL_OBJ_NULL;                                                                \
        if (ql_obj_is_small_int(lhs) && ql_obj_is_small_int(rhs)) {                                   \
            result = small_int_op(op, QL_OBJ_SMALL_INT_VALUE(lhs), QL_OBJ_SMALL_INT_VALUE(rhs));      \
        } else {                                                                                      \
            result = ql_obj_float_binary_op_fast(op, lhs, rhs);                                       \
        }                                                                                             \
        SET_TOP(result != QL_OBJ_NULL ? result : ql_binary_op(op, lhs, rhs));                         \
        DISPATCH();                                                                                   \
    }

ql_vm_return_kind_t ql_execute_bytecode(ql_code_state_t *code_state, ql_obj_t inject_exc_in) {
    static const void *const op_handler[256] = {QL_VM_OPCODES(VM_ENTRY_ONE, VM_ENTRY_RUN)};
    // Read again after a non-local return, hence volatile.
    volatile ql_obj_t inject_exc = inject_exc_in;
    ql_exc_stack_t *const exc_stack = ql_code_state_exc_stack(code_state);
    ql_exc_stack_t *volatile exc_sp = exc_stack + code_state->exc_sp_idx - 1;

    for (;;) {
        nlr_buf_t nlr;
        ql_obj_t exc;
        if (nlr_push(&nlr) == 0) {
            // Derived after the push, so that none of them has to live in
            // memory across it.
            ql_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
            ql_obj_t *const stack_top = fastn;
            const ql_obj_fun_bc_t *fun = code_state->fun_bc;
            ql_exc_stack_t *const exc_limit = exc_stack + signature_n_exc_stack(fun->bytecode);
            const qstr_short_t *const qstr_table = fun->context->constants.qstr_table;
            const ql_obj_t *const obj_table = fun->context->constants.obj_table;
            const uint8_t *ip = code_state->ip;
            ql_obj_t *sp = code_state->sp;
            ql_uint_t unwind_count = 0;
            const uint8_t *unwind_dest = nullptr;
            const uint8_t *unwind_site = nullptr;
            if (inject_exc != QL_OBJ_NULL && *ip != QL_BC_YIELD_FROM) {
                ql_obj_t thrown = inject_exc;
                inject_exc = QL_OBJ_NULL;
                nlr_jump(ql_make_raise_obj(thrown));
            }
            DISPATCH();

        op_load_const_false:
            PUSH(ql_const_false);
            DISPATCH();
        op_load_const_none:
            PUSH(ql_const_none);
            DISPATCH();
        op_load_const_true:
            PUSH(ql_const_true);
            DISPATCH();
        op_load_null:
            PUSH(QL_OBJ_NULL);
            DISPATCH();
        op_load_const_small_int:
            PUSH(QL_OBJ_NEW_SMALL_INT(ql_decode_sint(&ip)));
            DISPATCH();
        op_load_const_string:
            PUSH(QL_OBJ_NEW_QSTR(DECODE_QSTR));
            DISPATCH();
        op_load_const_obj:
            PUSH(obj_table[DECODE_UINT]);
            DISPATCH();
        op_load_fast_n: {
            ql_obj_t v = fastn[-(ptrdiff_t)DECODE_UINT];
            if (v == QL_OBJ_NULL) {
                raise_unbound_local();
            }
            PUSH(v);
            DISPATCH();
        }
        op_load_deref: {
            ql_obj_t v = *cell_content(&fastn[-(ptrdiff_t)DECODE_UINT]);
            if (v == QL_OBJ_NULL) {
                raise_unbound_local();
            }
            PUSH(v);
            DISPATCH();
        }
        op_load_name:
            PUSH(ql_load_name(DECODE_QSTR));
            DISPATCH();
        op_load_global:
            PUSH(ql_load_global(DECODE_QSTR));
            DISPATCH();
        op_load_attr:
            SET_TOP(load_attr(TOP(), DECODE_QSTR));
            DISPATCH();
        op_load_method: {
            qstr name = DECODE_QSTR;
            ql_load_method(TOP(), name, sp);
            sp += 1;
            DISPATCH();
        }
        op_load_super_method: {
            qstr name = DECODE_QSTR;
            sp -= 1;
            ql_load_super_method(name, sp - 1);
            DISPATCH();
        }
        op_load_build_class:
            PUSH(ql_load_build_class());
            DISPATCH();
        op_load_subscr: {
            ql_obj_t index = POP();
            const ql_obj_t *item = ql_obj_load_fast_item(TOP(), index);
            SET_TOP(item != nullptr ? *item : ql_obj_subscr(TOP(), index, QL_OBJ_SENTINEL));
            DISPATCH();
        }
        op_store_fast_n:
            fastn[-(ptrdiff_t)DECODE_UINT] = POP();
            DISPATCH();
        op_store_deref: {
            ql_obj_t *cell = cell_content(&fastn[-(ptrdiff_t)DECODE_UINT]);
            *cell = POP();
            DISPATCH();
        }
        op_store_name:
            ql_store_name(DECODE_QSTR, POP());
            DISPATCH();
        op_store_global:
            ql_store_global(DECODE_QSTR, POP());
            DISPATCH();
        op_store_attr:
            ql_store_attr(sp[0], DECODE_QSTR, sp[-1]);
            sp -= 2;
            DISPATCH();
        op_store_subscr: {
            // A null value (del) goes the general way.
            ql_obj_t *slot = sp[-2] != QL_OBJ_NULL ? ql_obj_list_fast_slot(sp[-1], sp[0]) : nullptr;
            if (slot != nullptr) {
                *slot = sp[-2];
            } else {
                ql_obj_subscr(sp[-1], sp[0], sp[-2]);
            }
            sp -= 3;
            DISPATCH();
        }
        op_delete_fast: {
            ql_obj_t *local = &fastn[-(ptrdiff_t)DECODE_UINT];
            if (*local == QL_OBJ_NULL) {
                raise_unbound_local();
            }
            *local = QL_OBJ_NULL;
            DISPATCH();
        }
        op_delete_deref: {
            ql_obj_t *cell = cell_content(&fastn[-(ptrdiff_t)DECODE_UINT]);
            if (*cell == QL_OBJ_NULL) {
                raise_unbound_local();
            }
            *cell = QL_OBJ_NULL;
            DISPATCH();
        }
        op_delete_name:
            ql_delete_name(DECODE_QSTR);
            DISPATCH();
        op_delete_global:
            ql_delete_global(DECODE_QSTR);
            DISPATCH();
        op_dup_top:
            sp[1] = sp[0];
            sp += 1;
            DISPATCH();
        op_dup_top_two:
            sp[1] = sp[-1];
            sp[2] = sp[0];
            sp += 2;
            DISPATCH();
        op_pop_top:
            sp -= 1;
            DISPATCH();
        op_rot_two: {
            ql_obj_t z = sp[0];
            sp[0] = sp[-1];
            sp[-1] = z;
            DISPATCH();
        }
        op_rot_three: {
            ql_obj_t z = sp[0];
            sp[0] = sp[-1];
            sp[-1] = sp[-2];
            sp[-2] = z;
            DISPATCH();
        }
        op_jump: {
            ql_int_t offset = DECODE_JUMP(QL_BC_JUMP);
            ip += offset;
            pending_check();
            DISPATCH();
        }
        op_pop_jump_if_true: {
            ql_int_t offset = ql_decode_jump(QL_BC_POP_JUMP_IF_TRUE, &ip);
            if (truth(POP())) {
                ip += offset;
            }
            pending_check();
            DISPATCH();
        }
        op_pop_jump_if_false: {
            ql_int_t offset = ql_decode_jump(QL_BC_POP_JUMP_IF_FALSE, &ip);
            if (!truth(POP())) {
                ip += offset;
            }
            pending_check();
            DISPATCH();
        }
        VM_JUMP_OR_POP_HANDLER(op_jump_if_true_or_pop, QL_BC_JUMP_IF_TRUE_OR_POP, true)
        VM_JUMP_OR_POP_HANDLER(op_jump_if_false_or_pop, QL_BC_JUMP_IF_FALSE_OR_POP, false)
        op_get_iter:
            SET_TOP(ql_getiter(TOP(), nullptr));
            DISPATCH();
        op_get_iter_stack: {
            ql_obj_t iterable = TOP();
            ql_obj_iter_buf_t *buf = reinterpret_cast<ql_obj_iter_buf_t *>(sp);
            sp += 3;
            ql_obj_t it = ql_getiter(iterable, buf);
            if (it != QL_OBJ_FROM_PTR(buf)) {
                sp[-3] = QL_OBJ_NULL;
                sp[-2] = it;
            }
            DISPATCH();
        }
        op_for_iter: {
            ql_int_t offset = DECODE_JUMP(QL_BC_FOR_ITER);
            // The frame-stack address fits a handle.
            code_state->sp.addr = (uint32_t)(uintptr_t)sp;
            ql_obj_t it = sp[-3] != QL_OBJ_NULL ? QL_OBJ_FROM_PTR(&sp[-3]) : sp[-2];
            // Iterators with a next function (ranges, lists,
            // generators ...) are stepped directly.
            const ql_obj_type_t *it_type = ql_obj_get_type(it);
            ql_obj_t v;
            if ((it_type->flags & QL_TYPE_FLAG_ITER_MASK) == QL_TYPE_FLAG_ITER_NEXT) {
                QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_NULL;
                v = ((ql_fun_1_t)QL_OBJ_TYPE_GET_SLOT(it_type, iter))(it);
            } else {
                v = ql_iternext_allow_raise(it);
            }
            if (v == QL_OBJ_NULL) {
                sp -= 4;
                ip += offset;
            } else {
                PUSH(v);
            }
            DISPATCH();
        }
        op_build_tuple: {
            size_t n = DECODE_UINT;
            sp -= (ptrdiff_t)n - 1;
            SET_TOP(ql_obj_new_tuple(n, sp));
            DISPATCH();
        }
        op_build_list: {
            size_t n = DECODE_UINT;
            sp -= (ptrdiff_t)n - 1;
            SET_TOP(ql_obj_new_list(n, sp));
            DISPATCH();
        }
        op_build_set: {
            size_t n = DECODE_UINT;
            sp -= (ptrdiff_t)n - 1;
            SET_TOP(ql_obj_new_set(n, sp));
            DISPATCH();
        }
        op_build_map:
            PUSH(ql_obj_new_dict(DECODE_UINT));
            DISPATCH();
        op_store_map:
            sp -= 2;
            ql_obj_dict_store(sp[0], sp[2], sp[1]);
            DISPATCH();
        op_build_slice: {
            size_t n = DECODE_UINT;
            ql_obj_t step = ql_const_none;
            if (n == 3) {
                step = POP();
            }
            if (try_stack_slice(&ip, &sp, step)) {
                DISPATCH();
            }
            ql_obj_t stop = POP();
            SET_TOP(ql_obj_new_slice(TOP(), stop, step));
            DISPATCH();
        }
        op_store_comp: {
            size_t arg = DECODE_UINT;
            ql_obj_t collection = sp[-(ptrdiff_t)(arg >> 2)];
            switch (arg & 3) {
                case 0:
                    ql_obj_list_append(collection, sp[0]);
                    sp -= 1;
                    break;
                case 1:
                    ql_obj_dict_store(collection, sp[0], sp[-1]);
                    sp -= 2;
                    break;
                default:
                    ql_obj_set_store(collection, sp[0]);
                    sp -= 1;
                    break;
            }
            DISPATCH();
        }
        op_unpack_sequence: {
            size_t n = DECODE_UINT;
            ql_unpack_sequence(sp[0], n, sp);
            sp += (ptrdiff_t)n - 1;
            DISPATCH();
        }
        op_unpack_ex: {
            size_t arg = DECODE_UINT;
            ql_unpack_ex(sp[0], arg, sp);
            sp += (arg & 0xff) + ((arg >> 8) & 0xff);
            DISPATCH();
        }
        op_make_function:
            PUSH(make_function(code_state, DECODE_UINT, nullptr));
            DISPATCH();
        op_make_function_defargs: {
            size_t child = DECODE_UINT;
            sp -= 1;
            SET_TOP(make_function(code_state, child, sp));
            DISPATCH();
        }
        op_make_closure: {
            size_t child = DECODE_UINT;
            size_t n = *ip++;
            sp -= (ptrdiff_t)n - 1;
            SET_TOP(make_closure(code_state, child, n, sp));
            DISPATCH();
        }
        op_make_closure_defargs: {
            size_t child = DECODE_UINT;
            size_t n = *ip++;
            sp -= (ptrdiff_t)n + 1;
            SET_TOP(make_closure(code_state, child, 0x100 | n, sp));
            DISPATCH();
        }
        op_call_function: {
            size_t arg = DECODE_UINT;
            size_t p = arg & 0xff, k = (arg >> 8) & 0xff;
            sp -= p + 2 * k;
            SET_TOP(call_function(TOP(), p, k, sp + 1));
            DISPATCH();
        }
        op_call_function_var_kw: {
            size_t arg = DECODE_UINT;
            check_star_word(sp);
            sp -= (arg & 0xff) + 2 * ((arg >> 8) & 0xff) + 1;
            SET_TOP(ql_call_method_n_kw_var(false, arg, sp));
            DISPATCH();
        }
        op_call_method: {
            size_t arg = DECODE_UINT;
            size_t p = arg & 0xff, k = (arg >> 8) & 0xff;
            sp -= p + 2 * k + 1;
            SET_TOP(call_method(p, k, sp));
            pending_check();
            DISPATCH();
        }
        op_call_method_var_kw: {
            size_t arg = DECODE_UINT;
            check_star_word(sp);
            sp -= (arg & 0xff) + 2 * ((arg >> 8) & 0xff) + 2;
            SET_TOP(ql_call_method_n_kw_var(true, arg, sp));
            DISPATCH();
        }
        op_import_name: {
            qstr name = DECODE_QSTR;
            ql_obj_t fromlist = POP();
            SET_TOP(ql_import_name(name, fromlist, TOP()));
            DISPATCH();
        }
        op_import_from: {
            qstr name = DECODE_QSTR;
            ql_obj_t v = ql_import_from(TOP(), name);
            PUSH(v);
            DISPATCH();
        }
        op_import_star:
            ql_import_all(POP());
            DISPATCH();

        // --- handler blocks ---------------------------------------------------
        op_setup_with: {
            ql_int_t offset = DECODE_JUMP(QL_BC_SETUP_WITH);
            ql_obj_t manager = TOP();
            ql_load_method(manager, QL_QSTR___exit__, sp);
            ql_load_method(manager, QL_QSTR___enter__, sp + 2);
            // No turn before __enter__ or __exit__ (call_method takes
            // none): a Ctrl-C raised between the manager's making and its
            // handler's push, or between the block's end and __exit__,
            // would drop a manager that holds something (a file's write
            // lock) unreleased.  The block's own checks raise it.
            ql_obj_t result = call_method(0, 0, sp + 2);
            sp += 1;
            exc_sp = push_handler(exc_sp, exc_limit, ip + offset, sp, QL_TAGPTR_FINALLY | QL_TAGPTR_WITH);
            PUSH(result);
            DISPATCH();
        }
        op_setup_except:
        op_setup_finally: {
            uint32_t tag = ip[-1] == QL_BC_SETUP_FINALLY ? QL_TAGPTR_FINALLY : 0;
            static_assert(ql_bc_jump_is_signed(QL_BC_SETUP_EXCEPT) == ql_bc_jump_is_signed(QL_BC_SETUP_FINALLY));
            ql_int_t offset = DECODE_JUMP(QL_BC_SETUP_EXCEPT);
            exc_sp = push_handler(exc_sp, exc_limit, ip + offset, sp, tag);
            DISPATCH();
        }
        op_pop_except_jump: {
            ql_int_t offset = DECODE_JUMP(QL_BC_POP_EXCEPT_JUMP);
            if (exc_sp < exc_stack) {
                raise_malformed_bytecode();
            }
            // Checked while the record is still in place: an
            // interrupt that came during the block's last
            // statement is caught by the block's own handlers.
            pending_check();
            exc_sp = exc_sp - 1;
            ip += offset;
            DISPATCH();
        }
        op_with_cleanup: {
            // Scratch words above TOS take the extra arguments: two
            // for a normal exit or an exception, one while an unwind
            // or a return is in progress.
            bool unwinding = unwinding_through(exc_stack, exc_sp);
            if (sp + (unwinding ? 1 : 2) > stack_top) {
                raise_malformed_bytecode();
            }
            ql_obj_t top = TOP();
            if (unwinding) {
                // The pair (destination or value, small int) moves
                // down over the __exit__ method and self.
                ql_obj_t data = sp[-1];
                sp[-1] = ql_const_none;
                sp[0] = ql_const_none;
                sp[1] = ql_const_none;
                call_method(3, 0, sp - 3);
                sp[-3] = data;
                sp[-2] = top;
                sp -= 2;
            } else if (top == ql_const_none) {
                sp[1] = ql_const_none;
                sp[2] = ql_const_none;
                sp -= 2;
                call_method(3, 0, sp);
                SET_TOP(ql_const_none);
            } else {
                sp[0] = QL_OBJ_FROM_PTR(ql_obj_get_type(top));
                sp[1] = top;
                sp[2] = ql_const_none;
                ql_obj_t suppress = call_method(3, 0, sp - 2);
                sp -= 2;
                SET_TOP(ql_obj_is_true(suppress) ? ql_const_none : top);
            }
            DISPATCH();
        }
        op_end_finally: {
            if (exc_sp < exc_stack) {
                raise_malformed_bytecode();
            }
            const ql_exc_stack_t *rec = exc_sp;
            ql_obj_t entry = rec->prev_exc;
            exc_sp = exc_sp - 1;
            if (entry == QL_OBJ_NEW_SMALL_INT(kReturnPending)) {
                // The value lies below the -1.
                if (sp - 1 < &code_state->state[0]) {
                    raise_malformed_bytecode();
                }
                sp -= 1;
                goto unwind_return;
            }
            if (ql_obj_is_small_int(entry)) {
                ql_int_t resume = QL_OBJ_SMALL_INT_VALUE(entry);
                unwind_site = fun->bytecode.get() + (resume >> 8);
                ip = decode_unwind_jump(unwind_site, &unwind_dest, &unwind_count);
                unwind_count = (ql_uint_t)(resume & 0xff);
                sp = ql_exc_stack_sp(rec) - (ql_exc_stack_is_with(rec) ? 2 : 0);
                goto unwind_jump;
            }
            ql_obj_t top = POP();
            if (top == ql_const_none) {
                DISPATCH();
            }
            if (ql_obj_is_small_int(top)) {
                // A count or a return marker no unwinding put there.
                raise_malformed_bytecode();
            }
            // An exception: raised again, no new traceback entry.
            nlr_jump(ql_obj_is_exception_instance(top) ? top : ql_make_raise_obj(top));
        }
        op_unwind_jump:
            unwind_site = ip - 1;
            ip = decode_unwind_jump(unwind_site, &unwind_dest, &unwind_count);
            goto unwind_jump;
        op_return_value:
            goto unwind_return;

        op_yield_value:
            nlr_pop();
            code_state->ip = ip;
            code_state->sp = sp;
            code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
            return QL_VM_RETURN_YIELD;

        op_yield_from: {
            ql_obj_t send_value = POP();
            code_state->sp = sp;
            ql_obj_t thrown = inject_exc;
            ql_obj_t ret_value;
            ql_vm_return_kind_t kind;
            if (thrown != QL_OBJ_NULL) {
                inject_exc = QL_OBJ_NULL;
                kind = ql_resume(TOP(), QL_OBJ_NULL, thrown, &ret_value);
            } else {
                kind = ql_resume(TOP(), send_value, QL_OBJ_NULL, &ret_value);
            }
            if (kind == QL_VM_RETURN_YIELD) {
                nlr_pop();
                code_state->ip = ip - 1;
                PUSH(ret_value);
                code_state->sp = sp;
                code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
                return QL_VM_RETURN_YIELD;
            }
            if (kind == QL_VM_RETURN_NORMAL) {
                SET_TOP(ret_value);
                if (thrown != QL_OBJ_NULL && ql_obj_exception_match(thrown, &ql_type_GeneratorExit)) {
                    nlr_jump(ql_make_raise_obj(thrown));
                }
                DISPATCH();
            }
            nlr_jump(ret_value);
        }

        // --- raising -----------------------------------------------------------
        op_raise_last: {
            ql_obj_t handled = exception_being_handled(exc_stack, exc_sp);
            if (handled == QL_OBJ_NULL) {
                nlr_jump(ql_obj_new_exception_msg(&ql_type_RuntimeError,
                                                  QL_MSG(no_active_exception_to_reraise)));
            }
            nlr_jump(handled);
        }
        op_raise_obj: {
            ql_obj_t x = ql_make_raise_obj(TOP());
            set_context(x, exception_being_handled(exc_stack, exc_sp));
            nlr_jump(x);
        }
        op_raise_from: {
            ql_obj_t cause = POP();
            ql_obj_t x = ql_make_raise_obj(TOP());
            set_context(x, exception_being_handled(exc_stack, exc_sp));
            ql_obj_exception_set_cause(x, cause);
            nlr_jump(x);
        }

        op_load_const_small_int_multi:
            PUSH(QL_OBJ_NEW_SMALL_INT((ql_int_t)ip[-1] - QL_BC_LOAD_CONST_SMALL_INT_MULTI -
                                      QL_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS));
            DISPATCH();
        QL_VM_LOCALS(VM_LOAD_FAST_HANDLER, QL_BC_LOAD_FAST_MULTI, op_load_fast_)
        QL_VM_LOCALS(VM_STORE_FAST_HANDLER, QL_BC_STORE_FAST_MULTI, op_store_fast_)
        op_unary_op_multi:
            SET_TOP(ql_unary_op((ql_unary_op_t)(ip[-1] - QL_BC_UNARY_OP_MULTI), TOP()));
            DISPATCH();
        QL_VM_BINARY_OPS(VM_BINARY_HANDLER)

        op_invalid:
            // Not an opcode: the run ends at once, no handler of the frame
            // is searched.
            nlr_pop();
            code_state->state[0] =
                ql_obj_new_exception_msg(&ql_type_NotImplementedError, QL_MSG(opcode_not_implemented));
            return QL_VM_RETURN_EXCEPTION;

    unwind_jump:
        // Leaves unwind_count & 0x7f handler records, then (bit 7) a
        // for loop's iterator, and goes to unwind_dest.  A finally or
        // with block that has not started runs first and resumes this
        // loop at its END_FINALLY; one that is running is left with
        // the stack back at its record's position.
        while (unwind_count & 0x7f) {
            if (exc_sp < exc_stack) {
                raise_malformed_bytecode();
            }
            unwind_count -= 1;
            if (ql_exc_stack_is_finally(exc_sp)) {
                sp = handler_sp(code_state, exc_sp, stack_top, 2);
                if (exc_sp->handler.get() >= ip) {
                    size_t site = (size_t)(unwind_site - fun->bytecode.get());
                    if (site >= kUnwindSiteLimit) {
                        raise_malformed_bytecode();
                    }
                    exc_sp->prev_exc = QL_OBJ_NEW_SMALL_INT((ql_int_t)(site << 8 | unwind_count));
                    PUSH(QL_OBJ_NEW_SMALL_INT((ql_int_t)(unwind_dest - fun->bytecode.get())));
                    PUSH(QL_OBJ_NEW_SMALL_INT((ql_int_t)unwind_count));
                    ip = exc_sp->handler;
                    DISPATCH();
                }
            }
            exc_sp = exc_sp - 1;
        }
        if (unwind_count & 0x80) {
            if (sp - 4 < &code_state->state[0] - 1) {
                raise_malformed_bytecode();
            }
            sp -= 4;
        }
        ip = unwind_dest;
        pending_check();
        DISPATCH();

    unwind_return:
        // The return value is at TOS; finally blocks that have not
        // started run first and continue the return at their end.
        while (exc_sp >= exc_stack) {
            ql_exc_stack_t *rec = exc_sp;
            if (ql_exc_stack_is_finally(rec) && rec->handler.get() >= ip) {
                ql_obj_t *rsp = handler_sp(code_state, rec, stack_top, 2);
                rsp[1] = sp[0];
                rsp[2] = QL_OBJ_NEW_SMALL_INT(kReturnPending);
                sp = rsp + 2;
                rec->prev_exc = rsp[2];
                ip = rec->handler;
                DISPATCH();
            }
            exc_sp = exc_sp - 1;
        }
        nlr_pop();
        code_state->sp = sp;
        code_state->exc_sp_idx = 0;
        background_callback_run_all();
        return QL_VM_RETURN_NORMAL;
        } else {
            exc = nlr.ret_val;
            // The interrupt may have been raised inside a native primitive,
            // which no other thread's code may run in: the code it ends
            // ends here, before a handler of the program's runs.
            if (QL_UNLIKELY(ql_exception_is_pending_kind(exc))) {
                ql_port_pending_reached();
            }
        }
        if (!find_handler(code_state, exc_stack, &exc_sp, exc)) {
            code_state->state[0] = exc;
            code_state->exc_sp_idx = 0;
            return QL_VM_RETURN_EXCEPTION;
        }
    }
}

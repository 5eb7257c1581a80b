// Runtime operations shared by the whole core: the raise family, pending
// events and the stack check.  (Later parts of the runtime extend this file.)
#pragma once
#include <cstdarg>
#include "py/argcheck.h"
#include "py/obj.h"
#include "py/qlprint.h"
#include "py/qlstate.h"

// --- interpreter state and names ---------------------------------------------
// Resets the interpreter part of the state record at every VM start (after
// the heap and frame stack exist); ql_deinit does nothing.
void ql_init(void);
void ql_deinit(void);
// Name operations behind the interpreter's name opcodes: locals, then
// globals, then the builtins override dict and the builtins table.
ql_obj_t ql_load_name(qstr qst);
ql_obj_t ql_load_global(qstr qst);
ql_obj_t ql_load_build_class(void);
void ql_store_name(qstr qst, ql_obj_t obj);
void ql_store_global(qstr qst, ql_obj_t obj);
void ql_delete_name(qstr qst);
void ql_delete_global(qstr qst);

// --- operators, attributes and calls --------------------------------------
ql_obj_t ql_unary_op(ql_unary_op_t op, ql_obj_t arg);
ql_obj_t ql_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs);
// Loads attr of obj as a method pair: dest[0] the value or function, dest[1]
// self to bind or null; dest[0] is null when there is no such attribute.
void ql_load_method_maybe(ql_obj_t obj, qstr attr, ql_obj_t *dest);
// The same with exceptions caught (AttributeError only, or all of them).
void ql_load_method_protected(ql_obj_t obj, qstr attr, ql_obj_t *dest, bool catch_all_exc);
ql_obj_t ql_call_function_n_kw(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args);
ql_obj_t ql_call_function_0(ql_obj_t fun);
ql_obj_t ql_call_function_1(ql_obj_t fun, ql_obj_t arg);
// Calls fun(arg) with exceptions caught and printed; answers the result or
// null.
ql_obj_t ql_call_function_1_protected(ql_obj_t fun, ql_obj_t arg);

// --- raising (every raise leaves by non-local return) -----------------------
QL_NORETURN void ql_raise_msg(const ql_obj_type_t *exc_type, ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_msg_varg(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_msg_vlist(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, va_list args);
QL_NORETURN void ql_raise_ValueError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_ValueError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_TypeError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_TypeError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_RuntimeError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_RuntimeError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_IndexError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_IndexError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_OSError(int errno_);
QL_NORETURN void ql_raise_type_arg(const ql_obj_type_t *exc_type, ql_obj_t arg);
QL_NORETURN void ql_raise_TypeError_int_conversion(ql_obj_t arg);
QL_NORETURN void ql_raise_ZeroDivisionError(void);
QL_NORETURN void ql_raise_recursion_depth(void);

// --- pending events (interrupts, reload requests) ----------------------------
typedef enum {
    QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 0,
    QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    QL_HANDLE_PENDING_CALLBACKS_ONLY = 2,
} ql_handle_pending_behaviour_t;

void ql_sched_keyboard_interrupt(void);
void ql_handle_pending(ql_handle_pending_behaviour_t behavior);
void ql_event_handle_nowait(void);
void ql_event_wait_indefinite(void);
void ql_event_wait_ms(ql_uint_t timeout_ms);

// --- machine-stack depth -----------------------------------------------------
void ql_stack_ctrl_init(void);
void ql_stack_set_top(void *top);
void ql_stack_set_limit(ql_uint_t limit);
ql_uint_t ql_stack_usage(void);
void ql_cstack_check(void);

// --- services of the supervisor and port that the core calls ----------------
void background_callback_run_all(void);
bool ql_hal_is_interrupted(void);
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
QL_NORETURN void reset_into_safe_mode(int reason);
bool stack_ok(void);
void assert_heap_ok(void);
void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len);

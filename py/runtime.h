// Runtime operations shared by the whole core: the raise family, pending
// events and the stack check.  (Later parts of the runtime extend this file.)
#pragma once
#include <cstdarg>
#include "py/obj.h"
#include "py/qlprint.h"
#include "py/qlstate.h"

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

// Runtime operations shared by the whole core: the raise family, pending
// events and the stack check.  (Later parts of the runtime extend this file.)
#pragma once
#include <cstdarg>
#include "py/argcheck.h"
#include "py/bc.h"
#include "py/obj.h"
#include "py/port.h"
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

// --- unary and binary operators ----------------------------------------------
// Special-method names of the operators (interned-string numbers; 0 where an
// operator has none).
extern const qstr_short_t ql_unary_op_method_name[QL_UNARY_OP_NUM_RUNTIME];
extern const qstr_short_t ql_binary_op_method_name[QL_BINARY_OP_NUM_RUNTIME];
// Never null, except for the three conversions INT_MAYBE, FLOAT_MAYBE and
// COMPLEX_MAYBE, where null means the operand does not convert.
ql_obj_t ql_unary_op(ql_unary_op_t op, ql_obj_t arg);
// Never null; TypeError when neither operand's type supports the operator.
ql_obj_t ql_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs);
// What the operator dispatch asks of an instance of a class made at run
// time: whether o is one, its native sub-object (null when its class has no
// native base), and whether rhs's class answers the reflected operator
// (method name) before lhs: it derives from lhs's type and defines that
// method other than lhs's class does.
QL_ALWAYSINLINE bool ql_obj_is_instance(ql_obj_t o) {
    return ql_obj_is_obj(o) && (ql_obj_get_type(o)->flags & QL_TYPE_FLAG_USER_CLASS);
}
ql_obj_t ql_obj_instance_native(ql_obj_t instance);
bool ql_obj_instance_reflects_first(ql_obj_t lhs, ql_obj_t rhs, qstr method_name);
// The operation of a native base on an instance's native part: an instance of
// a class derived from a native type on the right is taken as its native
// value where the left operand's type takes that (an int takes ints, a float
// ints and floats, any type its own kind), as the native operation would.
ql_obj_t ql_binary_op_on_native(ql_binary_op_t op, ql_obj_t native, ql_obj_t rhs);
// Item access and containment as methods: __getitem__ (self, key),
// __setitem__ (self, key, value) and __delitem__ (self, key) of dict types,
// __contains__ (self, item) of sets.
struct ql_obj_fun_builtin_fixed_t;
extern const ql_obj_fun_builtin_fixed_t ql_op_getitem_obj;
extern const ql_obj_fun_builtin_fixed_t ql_op_setitem_obj;
extern const ql_obj_fun_builtin_fixed_t ql_op_delitem_obj;
extern const ql_obj_fun_builtin_fixed_t ql_op_contains_obj;

// --- calls ------------------------------------------------------------------------
// args holds n_args positional values, then n_kw name/value pairs (names as
// interned strings).  TypeError when the callee's type has no call slot.
ql_obj_t ql_call_function_n_kw(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args);
// The call without the loop turn, for the VM, whose own jumps check.
ql_obj_t ql_call_function_n_kw_no_turn(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args);
ql_obj_t ql_call_function_0(ql_obj_t fun);
ql_obj_t ql_call_function_1(ql_obj_t fun, ql_obj_t arg);
ql_obj_t ql_call_function_2(ql_obj_t fun, ql_obj_t arg1, ql_obj_t arg2);
// args is a method-call array: the function, self or null, then the call's
// arguments; self, when set, becomes the first positional argument.
ql_obj_t ql_call_method_n_kw(size_t n_args, size_t n_kw, const ql_obj_t *args);
// Calls fun(arg) with exceptions caught and printed to the console (with
// their traceback); answers the result, or null after an exception.
ql_obj_t ql_call_function_1_protected(ql_obj_t fun, ql_obj_t arg);

// A call flattened into one argument array on the frame stack: self (when
// present) and every positional value, then the name/value pairs.
struct ql_call_args_t {
    ql_obj_t fun;
    size_t n_args; // positional values, self included
    size_t n_kw;   // name/value pairs
    size_t n_alloc; // capacity of args in words
    ql_obj_t *args;
};
// A call with starred iterables and double-starred mappings.  args holds the
// function, self when have_self, n_args positional entries, n_kw keyword
// entries (a name and its value, or null and a mapping), then a small int
// whose bit i marks positional entry i as a starred iterable.  n_args_n_kw
// packs n_args in bits 0-7 and n_kw in bits 8-15.  The prepared array is the
// caller's to release with ql_pystack_free.
void ql_call_prepare_args_n_kw_var(bool have_self, size_t n_args_n_kw, const ql_obj_t *args, ql_call_args_t *out_args);
ql_obj_t ql_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ql_obj_t *args);

// --- attributes --------------------------------------------------------------------
// Loads attr of obj as a method pair: dest[0] the value or function, dest[1]
// self to bind or null; both null when there is no such attribute (getters
// and slots may still raise).
void ql_load_method_maybe(ql_obj_t obj, qstr attr, ql_obj_t *dest);
// The same, with AttributeError for a missing attribute.
void ql_load_method(ql_obj_t obj, qstr attr, ql_obj_t *dest);
// The maybe form with AttributeError (or, with catch_all_exc, every
// exception) swallowed; dest keeps what the lookup wrote.
void ql_load_method_protected(ql_obj_t obj, qstr attr, ql_obj_t *dest, bool catch_all_exc);
// The attribute's value: a bound method when the lookup found a method.
ql_obj_t ql_load_attr(ql_obj_t obj, qstr attr);
// Turns a member found in the locals dict of type into the load result;
// self is null when the lookup is on the type itself.
void ql_convert_member_lookup(ql_obj_t self, const ql_obj_type_t *type, ql_obj_t member, ql_obj_t *dest);
// Stores value as attr of obj, or deletes attr when value is null;
// AttributeError when the object takes neither.
void ql_store_attr(ql_obj_t obj, qstr attr, ql_obj_t value);
// Native methods read from their native type check their first argument's
// type when called.
extern const ql_obj_type_t ql_type_checked_fun;
// Whether member, found in type's locals, is a native method that reads its
// first argument as type's record; ql_checked_member gives such a method as
// a function that checks that argument (the subclass's native part passes),
// any other member as it is.
bool ql_member_needs_checked_self(const ql_obj_type_t *type, ql_obj_t member);
ql_obj_t ql_checked_member(const ql_obj_type_t *type, ql_obj_t member);

// --- iteration -------------------------------------------------------------------
// An iterator over obj; iter_buf (four words, or null) is storage the caller
// offers so that iterating common containers allocates nothing.
ql_obj_t ql_getiter(ql_obj_t obj, ql_obj_iter_buf_t *iter_buf);
// The next item, or null when exhausted (StopIteration's value, if any, is
// left in the state's stop_iteration_arg).  The allow_raise form lets a
// StopIteration raised by __next__ pass.
ql_obj_t ql_iternext_allow_raise(ql_obj_t iter);
ql_obj_t ql_iternext(ql_obj_t iter);
// The next function of a type by its iteration kind, or null.
ql_fun_1_t type_get_iternext(const ql_obj_type_t *type);
// Resumes the delegate of yield from and await (a generator, a native
// iterator, or an object with __next__, send, throw and close) with a value
// to send or an exception to throw, exactly one of them non-null; *ret_val
// receives the value to yield, the value returned or the exception.
ql_vm_return_kind_t ql_resume(ql_obj_t self_in, ql_obj_t send_value, ql_obj_t throw_value, ql_obj_t *ret_val);
// Unpacks seq into n items, written last first; ValueError for too few or
// too many values.
void ql_unpack_sequence(ql_obj_t seq, size_t n, ql_obj_t *items);
// Unpacks seq for targets with one starred name: n_in holds the count before
// the star in bits 0-7 and the count after it in bits 8-15; items receives
// those counts plus one (the list of the middle), last first.
void ql_unpack_ex(ql_obj_t seq, size_t n_in, ql_obj_t *items);
// The iterator over an object with __getitem__: args holds the loaded
// method and self (or null); it is built in iter_buf.
ql_obj_t ql_obj_new_getitem_iter(ql_obj_t *args, ql_obj_iter_buf_t *iter_buf);

// --- import operations ------------------------------------------------------------
// Imports through __import__ (a replacement stored in the builtins module
// first) with the current globals.
ql_obj_t ql_import_name(qstr name, ql_obj_t fromlist, ql_obj_t level);
// A name from a module; for a package, the submodule of that name.
ql_obj_t ql_import_from(ql_obj_t module, qstr name);
// Stores the module's names that do not start with "_" in the current locals.
void ql_import_all(ql_obj_t module);

// --- raising (every raise leaves by non-local return) -----------------------
// msg is a compressed message or QL_NO_MSG (no arguments); fmt a compressed
// format whose arguments follow.
// QL_NO_MSG marks an exception that carries no message by design: its type is
// the whole report (a fixed dict refusing a store prints "TypeError: ").
#define QL_NO_MSG (static_cast<ql_rom_error_text_t>(nullptr))
QL_NORETURN void ql_raise_msg(const ql_obj_type_t *exc_type, ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_msg_varg(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_msg_vlist(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, va_list args);
QL_NORETURN void ql_raise_ValueError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_ValueError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_TypeError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_TypeError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_AttributeError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_RuntimeError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_RuntimeError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_IndexError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_IndexError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_NotImplementedError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_NotImplementedError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_OSError_msg(ql_rom_error_text_t msg);
// OSError whose args are (errno,), or (errno, str).
QL_NORETURN void ql_raise_OSError(int errno_);
QL_NORETURN void ql_raise_OSError_errno_str(int errno_, ql_obj_t str);
// BrokenPipeError whose args are (32,).
QL_NORETURN void ql_raise_BrokenPipeError(void);
// An exception of a native exception type with the one argument arg.
QL_NORETURN void ql_raise_type_arg(const ql_obj_type_t *exc_type, ql_obj_t arg);
// StopIteration with the value as its argument, or none when it is null.
QL_NORETURN void ql_raise_StopIteration(ql_obj_t arg);
QL_NORETURN void ql_raise_TypeError_int_conversion(ql_obj_t arg);
QL_NORETURN void ql_raise_ZeroDivisionError(void);
QL_NORETURN void ql_raise_recursion_depth(void);
// The operand of a raise statement as an exception instance: an exception
// type is called, anything that is no exception gives a TypeError to raise.
ql_obj_t ql_make_raise_obj(ql_obj_t o);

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
// Whether the machine stack in use, with `reserve` bytes more, is still
// below the limit: the measure of the recursion check, for native
// recursion that must not raise (printing an exception) and stops itself.
QL_ALWAYSINLINE bool ql_cstack_has_room(size_t reserve) {
    char here;
    return (size_t)(QL_STATE_THREAD(stack_top) - &here) + reserve < QL_STATE_THREAD(stack_limit);
}
// Raises the recursion error when the machine stack in use has reached the
// limit; in line, as every call of a bytecode function checks.
QL_ALWAYSINLINE void ql_cstack_check(void) {
    if (QL_UNLIKELY(!ql_cstack_has_room(0))) {
        ql_raise_recursion_depth();
    }
}

// Whether exc is one of the exceptions the board raises through the pending
// slot (a keyboard interrupt, the reload request): code that must not raise
// puts such a one back into the slot instead of dropping it.
inline bool ql_exception_is_pending_kind(ql_obj_t exc) {
    return exc == QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception)) ||
           exc == QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception));
}

// Puts an exception of the pending kind that code caught (it must not
// raise, or may not drop it) back into the pending slot, to be raised at the
// next check.  The slot holds one exception: what is there already stays,
// but for the reload request, which ends the run and so takes the slot, so
// that an end that came meanwhile is never lost and an interrupt already
// pending is not raised twice.
void ql_pending_put_back(ql_obj_t exc);

// Whether a keyboard interrupt is pending.
bool ql_hal_is_interrupted(void);

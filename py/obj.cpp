// Core object operations: type of a handle, printing, conversions, truth,
// equality, length, item access and the buffer query.
#include "py/obj.h"

#include <cassert>

#include "py/gc.h"
#include "py/loopcheck.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/translate.h"

// Types of interned strings and immediates, indexed by bits 3-4 of the word.
const ql_obj_type_t *const ql_immediate_types[4] = {
    &ql_type_str, &ql_type_NoneType, &ql_type_str, &ql_type_bool,
};

const char *ql_obj_get_type_str(ql_obj_t o) {
    return qstr_str(ql_obj_get_type(o)->name);
}

void ql_obj_print_helper(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    ql_cstack_check();
    // A container's print walks its table: no code may change it meanwhile,
    // so only what ends the printing is taken in here.
    ql_port_take_loop_input();
    if (ql_hal_is_interrupted()) {
        // The interrupt stops the printing where it is: what was written
        // stays, and no containers' separators follow.  Without a handler
        // (a traceback printed at the top) the object is just left out.
        if (QL_STATE_THREAD(nlr_top) != nullptr) {
            ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        return;
    }
    if (o == QL_OBJ_NULL) {
        ql_print_str(print, "(nil)");
        return;
    }
    const ql_obj_type_t *type = ql_obj_get_type(o);
    if (kind == PRINT_JSON && !(type->flags & QL_TYPE_FLAG_JSON)) {
        ql_raise_TypeError_varg(QL_MSG(object_not_json_serializable), type->name, (qstr)QL_QSTR_json);
    }
    if (QL_OBJ_TYPE_HAS_SLOT(type, print)) {
        QL_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        ql_printf(print, "<%q>", (qstr)type->name);
    }
}

void ql_obj_print(ql_obj_t o, ql_print_kind_t kind) {
    ql_obj_print_helper(&ql_sys_stdout_print, o, kind);
}

void ql_obj_print_exception(const ql_print_t *print, ql_obj_t exc) {
    ql_obj_print_exception_with_limit(print, exc, 0);
}

// A Ctrl-C while the report of what ended a run printed stopped it where
// it was (its message stays pending there): the run ends with that
// interrupt, shown by its line alone.  (It is the one interrupt object,
// which may be the reported exception itself with its chain: printing that
// again would run the same code again.)  Answers the interrupt, or null.
static ql_obj_t report_interrupt(const ql_print_t *print) {
    ql_obj_t kbd = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception));
    if (__atomic_compare_exchange_n(&QL_STATE_THREAD(ql_pending_exception), &kbd, QL_OBJ_NULL, false,
                                    __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        ql_obj_print_exception_message(print, kbd);
        return kbd;
    }
    return QL_OBJ_NULL;
}

ql_obj_t ql_obj_print_final_exception(const ql_print_t *print, ql_obj_t exc) {
    ql_obj_print_exception(print, exc);
    ql_obj_t kbd = report_interrupt(print);
    return kbd != QL_OBJ_NULL ? kbd : exc;
}

// Prints obj (an exception's message, a SystemExit's value) with what it
// raises caught: that may run user code (str() of an argument), whose
// error is dropped and a note stands in for the rest of the text, so the
// print never raises where nobody can catch it.  An interrupt that stopped
// the printing stays pending for the next check.
static void print_protected(const ql_print_t *print, ql_obj_t obj, ql_print_kind_t kind) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_print_helper(print, obj, kind);
        nlr_pop();
    } else if (ql_exception_is_pending_kind(nlr.ret_val)) {
        ql_pending_put_back(nlr.ret_val);
    } else {
        ql_cprintf(print, QL_MSG(exception_str_failed));
    }
    ql_print_str(print, "\n");
}

ql_obj_t ql_obj_print_final_exit_value(const ql_print_t *print, ql_obj_t value) {
    print_protected(print, value, PRINT_STR);
    return report_interrupt(print);
}

// Loads an attribute with every exception caught: null when it fails.
static ql_obj_t load_attr_protected(ql_obj_t obj, qstr attr) {
    ql_obj_t dest[2];
    ql_load_method_protected(obj, attr, dest, true);
    return dest[0];
}

// The machine stack that loading the next link of a chain, printing it and
// the message of the exception at its end need, with room to spare.
constexpr size_t kChainLinkRoom = 8192;

static bool is_link(ql_obj_t chained) {
    return chained != QL_OBJ_NULL && chained != ql_const_none;
}

// Whether an interrupt or the board's end waits: a chain being printed
// stops at the next link then, instead of printing the rest of its links
// with their messages cut off.
static bool printing_interrupted(void) {
    return QL_STATE_THREAD(ql_pending_exception) != QL_OBJ_NULL;
}

// Prints the chained exception (context or cause) before exc itself; false
// when an interrupt stopped the printing.
static bool print_chained_exception(const ql_print_t *print, ql_obj_t exc, ql_int_t limit) {
    ql_obj_exception_t *native = ql_obj_exception_get_native(exc);
    if (native == nullptr) {
        return true;
    }
    // Each link costs machine stack: a chain longer than the stack holds is
    // cut where the next link would not fit, with a line that says so, and
    // the links above it print.  Loading the link needs stack too (what
    // that load raises is dropped), so the room is measured first.
    if (!ql_cstack_has_room(kChainLinkRoom)) {
        if ((!native->suppress_context && is_link(native->context)) || is_link(native->cause)) {
            ql_cprintf(print, QL_MSG(exception_chain_cut));
        }
        return true;
    }
    ql_obj_t chained = QL_OBJ_NULL;
    ql_rom_error_text_t text = nullptr;
    if (!native->suppress_context) {
        chained = load_attr_protected(exc, QL_QSTR___context__);
        text = QL_MSG(exception_context_chaining);
    }
    if (!is_link(chained)) {
        chained = load_attr_protected(exc, QL_QSTR___cause__);
        text = QL_MSG(exception_cause_chaining);
    }
    if (!is_link(chained) || !ql_obj_is_exception_instance(chained)) {
        return true;
    }
    ql_obj_exception_t *chained_native = ql_obj_exception_get_native(chained);
    if (chained_native == nullptr || chained_native->marked) {
        return true;
    }
    chained_native->marked = true;
    ql_obj_print_exception_with_limit(print, chained, limit);
    chained_native->marked = false;
    if (printing_interrupted()) {
        return false;
    }
    ql_printf(print, "\n%S\n\n", text);
    return true;
}

void ql_obj_print_exception_with_limit(const ql_print_t *print, ql_obj_t exc, ql_int_t limit) {
    if (ql_obj_is_exception_instance(exc) && stack_ok()) {
        if (!print_chained_exception(print, exc, limit)) {
            return;
        }
        size_t n;
        ql_uint_t *values;
        ql_obj_exception_get_traceback(exc, &n, &values);
        if (n > 0) {
            assert(n % 3 == 0 && "n % 3 == 0");
            size_t entries = n / 3;
            size_t count = entries;
            ql_int_t step = -3;
            ql_int_t first = (ql_int_t)n - 3;
            if (limit > 0) {
                count = (size_t)limit < entries ? (size_t)limit : entries;
            } else if (limit < 0) {
                count = (size_t)-limit < entries ? (size_t)-limit : entries;
                step = 3;
                first = 0;
            }
            ql_print_str(print, "");
            ql_cprintf(print, QL_MSG(traceback_header));
            for (size_t i = 0; i < count; ++i) {
                const ql_uint_t *entry = values + first + step * (ql_int_t)i;
                ql_cprintf(print, QL_MSG(traceback_frame), (qstr)entry[0], (int)entry[1]);
                if (entry[2] != 0) {
                    ql_cprintf(print, QL_MSG(traceback_block), (qstr)entry[2]);
                } else {
                    ql_print_str(print, "\n");
                }
            }
        }
    }
    ql_obj_print_exception_message(print, exc);
}

void ql_obj_print_exception_message(const ql_print_t *print, ql_obj_t exc) {
    print_protected(print, exc, PRINT_EXC);
}

bool ql_obj_is_true(ql_obj_t arg) {
    if (arg == ql_const_false || arg == ql_const_none) {
        return false;
    }
    if (arg == ql_const_true) {
        return true;
    }
    if (ql_obj_is_small_int(arg)) {
        return QL_OBJ_SMALL_INT_VALUE(arg) != 0;
    }
    const ql_obj_type_t *type = ql_obj_get_type(arg);
    if (QL_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ql_obj_t result = QL_OBJ_TYPE_GET_SLOT(type, unary_op)(QL_UNARY_OP_BOOL, arg);
        if (result != QL_OBJ_NULL) {
            return result == ql_const_true;
        }
    }
    ql_obj_t len = ql_obj_len_maybe(arg);
    if (len != QL_OBJ_NULL) {
        return len != QL_OBJ_NEW_SMALL_INT(0);
    }
    return true;
}

bool ql_obj_is_callable(ql_obj_t o_in) {
    const ql_obj_type_t *type = ql_obj_get_type(o_in);
    if (!QL_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    if (QL_OBJ_TYPE_GET_SLOT(type, call) != ql_obj_instance_call) {
        return true;
    }
    return ql_obj_instance_is_callable(o_in);
}

// True when the instance o2's class derives from o1's type and defines the
// comparison op itself (for != also its __eq__, which answers != too).
static __attribute__((noinline)) bool overrides_equality(ql_binary_op_t op, ql_obj_t o1, ql_obj_t o2) {
    return ql_obj_instance_reflects_first(o1, o2, op == QL_BINARY_OP_EQUAL ? QL_QSTR___eq__ : QL_QSTR___ne__) ||
           (op == QL_BINARY_OP_NOT_EQUAL && ql_obj_instance_reflects_first(o1, o2, QL_QSTR___eq__));
}

ql_obj_t ql_obj_equal_not_equal(ql_binary_op_t op, ql_obj_t o1, ql_obj_t o2) {
    ql_obj_t yes = ql_const_true;
    ql_obj_t no = ql_const_false;
    if (op == QL_BINARY_OP_NOT_EQUAL) {
        yes = ql_const_false;
        no = ql_const_true;
    }
    if (o1 == o2) {
        if (ql_obj_is_small_int(o1)) {
            return yes;
        }
        if (!(ql_obj_get_type(o1)->flags & QL_TYPE_FLAG_EQ_IRREFLEXIVE)) {
            return yes;
        }
    }
    int passes = 2;
    if (ql_obj_is_exact_str(o1)) {
        if (ql_obj_is_exact_str(o2)) {
            return ql_obj_str_equal(o1, o2) ? yes : no;
        }
        ql_obj_t t = o1;
        o1 = o2;
        o2 = t;
        passes = 1;
    } else if (ql_obj_is_small_int(o1)) {
        if (ql_obj_is_small_int(o2)) {
            return no;
        }
        ql_obj_t t = o1;
        o1 = o2;
        o2 = t;
        passes = 1;
    } else if (ql_obj_is_instance(o2) && ql_obj_get_type(o2) != ql_obj_get_type(o1) && overrides_equality(op, o1, o2)) {
        // A class derived from o1's type with its own comparison answers
        // first, and o1's type only when it declines.
        ql_obj_t t = o1;
        o1 = o2;
        o2 = t;
    }
    // Containers compare their items through here: nested data as deep as
    // the machine stack allows raises the recursion error, and a native
    // loop of comparisons lets Ctrl-C in.
    ql_cstack_check();
    ql_loop_turn();
    for (int pass = 0; pass < passes; ++pass) {
        const ql_obj_type_t *type = ql_obj_get_type(o1);
        if (QL_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
            ((type->flags & QL_TYPE_FLAG_EQ_ANY_TYPE) || ql_obj_get_type(o2) == type)) {
            ql_binary_op_fun_t binary_op = QL_OBJ_TYPE_GET_SLOT(type, binary_op);
            if (op == QL_BINARY_OP_NOT_EQUAL && (type->flags & QL_TYPE_FLAG_EQ_OWN_NE)) {
                ql_obj_t r = binary_op(QL_BINARY_OP_NOT_EQUAL, o1, o2);
                if (r != QL_OBJ_NULL) {
                    return r;
                }
            }
            ql_obj_t r = binary_op(QL_BINARY_OP_EQUAL, o1, o2);
            if (r != QL_OBJ_NULL) {
                if (op == QL_BINARY_OP_EQUAL) {
                    return r;
                }
                return ql_obj_is_true(r) ? yes : no;
            }
        }
        ql_obj_t t = o1;
        o1 = o2;
        o2 = t;
    }
    return o1 == o2 ? yes : no;
}

bool ql_obj_equal(ql_obj_t o1, ql_obj_t o2) {
    return ql_obj_is_true(ql_obj_equal_not_equal(QL_BINARY_OP_EQUAL, o1, o2));
}

// --- conversions -----------------------------------------------------------------

bool ql_obj_get_int_maybe(ql_obj_t arg, ql_int_t *value) {
    if (arg == ql_const_false) {
        *value = 0;
    } else if (arg == ql_const_true) {
        *value = 1;
    } else if (ql_obj_is_small_int(arg)) {
        *value = QL_OBJ_SMALL_INT_VALUE(arg);
    } else if (ql_obj_is_type(arg, &ql_type_int)) {
        *value = ql_obj_int_get_checked(arg);
    } else {
        ql_obj_t res = ql_unary_op(QL_UNARY_OP_INT_MAYBE, arg);
        if (res == QL_OBJ_NULL) {
            return false;
        }
        *value = ql_obj_int_get_checked(res);
    }
    return true;
}

ql_int_t ql_obj_get_int(ql_obj_t arg) {
    ql_int_t value;
    if (!ql_obj_get_int_maybe(arg, &value)) {
        ql_raise_TypeError_int_conversion(arg);
    }
    return value;
}

ql_int_t ql_obj_get_int_truncated(ql_obj_t arg) {
    if (ql_obj_is_small_int(arg) || ql_obj_is_type(arg, &ql_type_int)) {
        return ql_obj_int_get_truncated(arg);
    }
    return ql_obj_get_int(arg);
}

bool ql_obj_get_float_maybe(ql_obj_t arg, ql_float_t *value) {
    if (arg == ql_const_false) {
        *value = 0;
    } else if (arg == ql_const_true) {
        *value = 1;
    } else if (ql_obj_is_small_int(arg)) {
        *value = (ql_float_t)QL_OBJ_SMALL_INT_VALUE(arg);
    } else if (ql_obj_is_type(arg, &ql_type_int)) {
        *value = ql_obj_int_as_float_impl(arg);
    } else if (ql_obj_is_float(arg)) {
        *value = ql_obj_float_get(arg);
    } else {
        ql_obj_t res = ql_unary_op(QL_UNARY_OP_FLOAT_MAYBE, arg);
        if (res == QL_OBJ_NULL || !ql_obj_is_float(res)) {
            return false;
        }
        *value = ql_obj_float_get(res);
    }
    return true;
}

ql_float_t ql_obj_get_float(ql_obj_t arg) {
    ql_float_t value;
    if (!ql_obj_get_float_maybe(arg, &value)) {
        ql_raise_TypeError_varg(QL_MSG(cant_convert_to_float), ql_obj_get_type_str(arg));
    }
    return value;
}

bool ql_obj_get_complex_maybe(ql_obj_t arg, ql_float_t *real, ql_float_t *imag) {
    if (ql_obj_get_float_maybe(arg, real)) {
        *imag = 0;
        return true;
    }
    if (ql_obj_is_type(arg, &ql_type_complex)) {
        ql_obj_complex_get(arg, real, imag);
        return true;
    }
    ql_obj_t res = ql_unary_op(QL_UNARY_OP_COMPLEX_MAYBE, arg);
    if (res != QL_OBJ_NULL && ql_obj_is_type(res, &ql_type_complex)) {
        ql_obj_complex_get(res, real, imag);
        return true;
    }
    return false;
}

void ql_obj_get_complex(ql_obj_t arg, ql_float_t *real, ql_float_t *imag) {
    if (!ql_obj_get_complex_maybe(arg, real, imag)) {
        ql_raise_TypeError_varg(QL_MSG(cant_convert_to_complex), ql_obj_get_type_str(arg));
    }
}

// --- sequences ---------------------------------------------------------------------

static bool is_tuple_based(const ql_obj_type_t *type) {
    return QL_OBJ_TYPE_HAS_SLOT(type, iter) && QL_OBJ_TYPE_GET_SLOT(type, iter) == (const void *)ql_obj_tuple_getiter;
}

ql_obj_items_t ql_obj_get_items(ql_obj_t o) {
    const ql_obj_type_t *type = ql_obj_get_type(o);
    if (is_tuple_based(type)) {
        const ql_obj_tuple_t *tuple = ql_obj_to_ptr<ql_obj_tuple_t>(o);
        return {nullptr, tuple->items, tuple->len, o};
    }
    if (type == &ql_type_list) {
        return {ql_obj_to_ptr<ql_obj_list_t>(o), nullptr, 0, o};
    }
    ql_raise_TypeError_varg(QL_MSG(object_not_tuple_or_list), ql_obj_get_type_str(o));
}

ql_obj_items_t ql_obj_get_items_fixed_n(ql_obj_t o, size_t len) {
    ql_obj_items_t items = ql_obj_get_items(o);
    size_t seq_len = items.size();
    if (seq_len != len) {
        ql_raise_ValueError_varg(QL_MSG(requested_length_but_object_has_length), (int)len, (int)seq_len);
    }
    return items;
}

void ql_obj_items_raise_changed() {
    ql_raise_msg(&ql_type_RuntimeError, QL_MSG(list_changed_size_while_read));
}

ql_int_t ql_obj_get_index_int(const ql_obj_type_t *type, ql_obj_t index) {
    ql_int_t i;
    if (ql_obj_is_small_int(index)) {
        i = QL_OBJ_SMALL_INT_VALUE(index);
    } else if (!ql_obj_get_int_maybe(index, &i)) {
        ql_raise_TypeError_varg(QL_MSG(indices_must_be_integers), (qstr)type->name, ql_obj_get_type_str(index));
    }
    return i;
}

size_t ql_index_in_len(ql_int_t i, size_t len, bool is_slice) {
    if (i < 0) {
        i += (ql_int_t)len;
    }
    if (is_slice) {
        if (i < 0) {
            i = 0;
        } else if ((size_t)i > len) {
            i = (ql_int_t)len;
        }
    } else {
        ql_arg_validate_index_range(i, 0, (ql_int_t)len - 1, QL_QSTR_index);
    }
    return (size_t)i;
}

size_t ql_get_index(const ql_obj_type_t *type, size_t len, ql_obj_t index, bool is_slice) {
    return ql_index_in_len(ql_obj_get_index_int(type, index), len, is_slice);
}

ql_obj_t ql_obj_id(ql_obj_t o_in) {
    if (!ql_obj_is_obj(o_in)) {
        return ql_obj_new_int_from_uint(o_in);
    }
    if (o_in >= 0x80000000u) {
        return ql_obj_new_int_from_uint(o_in);
    }
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)o_in);
}

ql_obj_t ql_obj_len_maybe(ql_obj_t o_in) {
    if (ql_obj_is_type(o_in, &ql_type_bytes)) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)ql_obj_to_ptr<ql_obj_str_t>(o_in)->len);
    }
    const ql_obj_type_t *type = ql_obj_get_type(o_in);
    if (QL_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return QL_OBJ_TYPE_GET_SLOT(type, unary_op)(QL_UNARY_OP_LEN, o_in);
    }
    return QL_OBJ_NULL;
}

ql_obj_t ql_obj_len(ql_obj_t o_in) {
    ql_obj_t len = ql_obj_len_maybe(o_in);
    if (len == QL_OBJ_NULL) {
        ql_raise_TypeError_varg(QL_MSG(object_has_no_len), ql_obj_get_type_str(o_in));
    }
    return len;
}

ql_obj_t ql_obj_subscr(ql_obj_t base, ql_obj_t index, ql_obj_t value) {
    const ql_obj_type_t *type = ql_obj_get_type(base);
    if (QL_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        ql_obj_t ret = QL_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        assert_heap_ok();
        if (ret != QL_OBJ_NULL) {
            return ret;
        }
    }
    if (value == QL_OBJ_SENTINEL) {
        ql_raise_TypeError_varg(QL_MSG(object_not_subscriptable), ql_obj_get_type_str(base));
    } else if (value == QL_OBJ_NULL) {
        ql_raise_TypeError_varg(QL_MSG(object_no_item_deletion), ql_obj_get_type_str(base));
    } else {
        ql_raise_TypeError_varg(QL_MSG(object_no_item_assignment), ql_obj_get_type_str(base));
    }
}

// The generic subscript iterator, built in the caller's four-word buffer:
// LEN is asked anew at each step, so a sequence that changes length while
// iterated is followed.
struct ql_obj_generic_it_t {
    ql_obj_base_t base;
    ql_code_ref<ql_fun_1_t> iternext;
    ql_obj_t obj;
    ql_int_t cur;
};
static_assert(sizeof(ql_obj_generic_it_t) == sizeof(ql_obj_iter_buf_t));

static ql_obj_t generic_subscript_it_iternext(ql_obj_t self_in) {
    ql_obj_generic_it_t *self = ql_obj_to_ptr<ql_obj_generic_it_t>(self_in);
    const ql_obj_type_t *type = ql_obj_get_type(self->obj);
    ql_obj_t len = QL_OBJ_TYPE_GET_SLOT(type, unary_op)(QL_UNARY_OP_LEN, self->obj);
    if (self->cur >= QL_OBJ_SMALL_INT_VALUE(len)) {
        return QL_OBJ_NULL;
    }
    ql_obj_t item = QL_OBJ_TYPE_GET_SLOT(type, subscr)(self->obj, QL_OBJ_NEW_SMALL_INT(self->cur), QL_OBJ_SENTINEL);
    self->cur += 1;
    return item;
}

ql_obj_t ql_obj_generic_subscript_getiter(ql_obj_t obj, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_generic_it_t *it = reinterpret_cast<ql_obj_generic_it_t *>(iter_buf);
    it->base.type = &ql_type_polymorph_iter;
    it->iternext = generic_subscript_it_iternext;
    it->obj = obj;
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}

bool ql_get_buffer(ql_obj_t obj, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    const ql_obj_type_t *type = ql_obj_get_type(obj);
    if (QL_OBJ_TYPE_HAS_SLOT(type, buffer) &&
        QL_OBJ_TYPE_GET_SLOT(type, buffer)(obj, bufinfo, flags & QL_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & QL_BUFFER_RAISE_IF_UNSUPPORTED) {
        ql_raise_TypeError(QL_MSG(buffer_protocol_required));
    }
    return false;
}

void ql_get_buffer_raise(ql_obj_t obj, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    ql_get_buffer(obj, bufinfo, flags | QL_BUFFER_RAISE_IF_UNSUPPORTED);
}

void *ql_obj_malloc_helper(size_t num_bytes, const ql_obj_type_t *type) {
    ql_obj_base_t *base = static_cast<ql_obj_base_t *>(m_malloc_helper(num_bytes, M_MALLOC_FLAG_RAISE | M_MALLOC_FLAG_SCAN));
    base->type = type;
    return base;
}

void *ql_obj_malloc_with_finaliser_helper(size_t num_bytes, const ql_obj_type_t *type) {
    ql_obj_base_t *base = static_cast<ql_obj_base_t *>(
        m_malloc_helper(num_bytes, M_MALLOC_FLAG_RAISE | M_MALLOC_FLAG_SCAN | M_MALLOC_FLAG_FINALISE));
    base->type = type;
    return base;
}

ql_obj_t ql_identity(ql_obj_t self) {
    return self;
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_identity_obj, ql_identity);

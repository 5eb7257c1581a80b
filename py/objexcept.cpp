// Exception objects: the type tree, construction that never raises,
// tracebacks, printing and attributes.
#include "py/objexcept.h"

#include <cassert>
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/moderrno.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/translate.h"

extern const ql_obj_type_t ql_type_traceback;

static void ql_obj_traceback_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    ql_printf(print, "<%q object at %p>", (qstr)QL_QSTR_traceback, QL_OBJ_TO_PTR(o));
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_traceback, QL_QSTR_traceback, QL_TYPE_FLAG_NONE, print, ql_obj_traceback_print);

const ql_obj_traceback_t ql_const_empty_traceback_obj = {{&ql_type_traceback}, 0, 0, nullptr};

static const ql_obj_traceback_t *empty_traceback() {
    return &ql_const_empty_traceback_obj;
}

// --- construction ---------------------------------------------------------------

// The one emergency record of the state, serving every exception made while
// the heap is exhausted or locked: nothing of its previous use may stay.  It
// keeps a single argument in the state beside it; more are dropped.
static ql_obj_t emergency_exception(const ql_obj_type_t *type, size_t n_args, const ql_obj_t *args) {
    ql_obj_exception_t *o = &QL_STATE_VM(ql_emergency_exception_obj);
    o->base.type = type;
    o->traceback = const_cast<ql_obj_traceback_t *>(empty_traceback());
    o->cause = QL_OBJ_NULL;
    o->context = QL_OBJ_NULL;
    o->suppress_context = false;
    o->marked = false;
    o->args = const_cast<ql_obj_tuple_t *>(&ql_const_empty_tuple_obj);
    if (n_args == 1) {
        ql_emergency_args_t &kept = QL_STATE_VM(ql_emergency_exception_args);
        kept.base.type = &ql_type_tuple;
        kept.len = 1;
        kept.item = args[0];
        o->args = reinterpret_cast<ql_obj_tuple_t *>(&kept);
    }
    return QL_OBJ_FROM_PTR(o);
}

ql_obj_t ql_obj_exception_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 0xffff, false));
    ql_obj_exception_t *o = static_cast<ql_obj_exception_t *>(m_malloc_maybe(sizeof(ql_obj_exception_t)));
    if (o == nullptr) {
        return emergency_exception(type, n_args, args);
    }
    o->base.type = type;
    o->traceback = const_cast<ql_obj_traceback_t *>(empty_traceback());
    if (n_args == 0) {
        o->args = const_cast<ql_obj_tuple_t *>(&ql_const_empty_tuple_obj);
    } else {
        ql_obj_tuple_t *tuple =
            static_cast<ql_obj_tuple_t *>(m_malloc_maybe(sizeof(ql_obj_tuple_t) + n_args * sizeof(ql_obj_t)));
        if (tuple == nullptr) {
            o->args = const_cast<ql_obj_tuple_t *>(&ql_const_empty_tuple_obj);
        } else {
            tuple->base.type = &ql_type_tuple;
            tuple->len = (ql_uint_t)n_args;
            memcpy(tuple->items, args, n_args * sizeof(ql_obj_t));
            o->args = tuple;
        }
    }
    return QL_OBJ_FROM_PTR(o);
}

static void assert_native_exception_type(const ql_obj_type_t *exc_type) {
    assert(QL_OBJ_TYPE_HAS_SLOT(exc_type, make_new) &&
           QL_OBJ_TYPE_GET_SLOT(exc_type, make_new) == ql_obj_exception_make_new &&
           "exception type must be a native exception type");
    (void)exc_type;
}

ql_obj_t ql_obj_new_exception(const ql_obj_type_t *exc_type) {
    assert_native_exception_type(exc_type);
    return ql_obj_exception_make_new(exc_type, 0, 0, nullptr);
}

ql_obj_t ql_obj_new_exception_arg1(const ql_obj_type_t *exc_type, ql_obj_t arg) {
    return ql_obj_new_exception_args(exc_type, 1, &arg);
}

ql_obj_t ql_obj_new_exception_args(const ql_obj_type_t *exc_type, size_t n_args, const ql_obj_t *args) {
    assert_native_exception_type(exc_type);
    return ql_obj_exception_make_new(exc_type, n_args, 0, args);
}

ql_obj_t ql_obj_new_exception_msg(const ql_obj_type_t *exc_type, ql_rom_error_text_t msg) {
    return ql_obj_new_exception_msg_varg(exc_type, msg);
}

ql_obj_t ql_obj_new_exception_msg_varg(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ql_obj_t exc = ql_obj_new_exception_msg_vlist(exc_type, fmt, args);
    va_end(args);
    return exc;
}

// The message buffer of an exception being made: it grows while it can and
// is cut short when it cannot, so making a message never fails.
struct _exc_printer_t {
    bool allow_realloc;
    size_t alloc;
    size_t len;
    char *buf;
};

static void exc_add_strn(void *data, const char *str, size_t len) {
    _exc_printer_t *pr = static_cast<_exc_printer_t *>(data);
    if (len == 0) {
        return;  // an empty text may come without data
    }
    if (pr->len + len >= pr->alloc) {
        char *new_buf = nullptr;
        if (pr->allow_realloc) {
            new_buf = static_cast<char *>(m_realloc_maybe(pr->buf, pr->alloc + len + 16, true));
        }
        if (new_buf == nullptr) {
            pr->allow_realloc = false;
            len = pr->alloc - 1 - pr->len;
        } else {
            pr->alloc = pr->alloc + len + 16;
            pr->buf = new_buf;
        }
    }
    memcpy(pr->buf + pr->len, str, len);
    pr->len += len;
}

// Expanded message texts, kept by the address of their compressed record:
// a program that raises the same runtime error in a loop expands its text
// once.  Only the interpreter's thread makes exceptions (they live on its
// heap), and the texts are constants, so an entry never goes stale.  Each
// address has two places, the latest text first, so that two texts in use
// whose addresses meet in one place (which depends only on where the build
// put them) do not expand each other's out on every raise.
namespace {
constexpr size_t kMessageCacheEntries = 16;
constexpr size_t kMessageCacheText = 64;
struct message_cache_entry_t {
    ql_rom_error_text_t key;
    char text[kMessageCacheText];
};
message_cache_entry_t message_cache[kMessageCacheEntries];
} // namespace

// Prints the expanded message fmt with ap: from the cache, or expanded into
// it, or (a text too long to keep) expanded on the stack.
static void print_message(const ql_print_t *print, ql_rom_error_text_t fmt, size_t n, va_list ap) {
    if (n > kMessageCacheText) {
        ql_vcprintf(print, fmt, ap);
        return;
    }
    uintptr_t addr = reinterpret_cast<uintptr_t>(fmt);
    size_t place = (addr ^ addr >> 4 ^ addr >> 8) % kMessageCacheEntries;
    message_cache_entry_t *entry = &message_cache[place];
    if (entry->key != fmt) {
        message_cache_entry_t *other = &message_cache[place ^ 1];
        if (other->key == fmt) {
            entry = other;
        } else {
            // The text in the first place moves to the second.
            *other = *entry;
            entry->key = nullptr;
            decompress(fmt, entry->text);
            entry->key = fmt;
        }
    }
    // Printed from a copy: growing the message may collect, and a finaliser
    // that raises may take this entry for another text.
    char text[kMessageCacheText];
    memcpy(text, entry->text, n);
    ql_vprintf(print, text, ap);
}

ql_obj_t ql_obj_new_exception_msg_vlist(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, va_list ap) {
    assert(fmt != nullptr && "fmt != nullptr");
    assert_native_exception_type(exc_type);
    size_t n = decompress_length(fmt);
    ql_obj_str_t *o_str = nullptr;
    char *o_str_buf = nullptr;
    if (gc_alloc_possible()) {
        o_str = static_cast<ql_obj_str_t *>(m_malloc_maybe(sizeof(ql_obj_str_t)));
        o_str_buf = static_cast<char *>(m_malloc_maybe(n));
    }
    if (o_str == nullptr) {
        // No room for the message: the emergency record keeps it, cut to
        // the state's text, beside the record.
        m_free(o_str_buf);
        ql_emergency_args_t &kept = QL_STATE_VM(ql_emergency_exception_args);
        _exc_printer_t exc_pr = {false, sizeof kept.text, 0, kept.text};
        ql_print_t print = {&exc_pr, exc_add_strn};
        print_message(&print, fmt, n, ap);
        kept.text[exc_pr.len] = '\0';
        kept.message.base.type = &ql_type_str;
        kept.message.len = (ql_uint_t)exc_pr.len;
        kept.message.data = (const uint8_t *)kept.text;
        kept.message.hash = qstr_compute_hash(kept.message.data, kept.message.len);
        ql_obj_t arg = QL_OBJ_FROM_PTR(&kept.message);
        return emergency_exception(exc_type, 1, &arg);
    }
    if (o_str_buf == nullptr) {
        // No room for the text: an empty message, whose data is still a
        // valid (empty) string for everything that copies or prints it.
        o_str->len = 0;
        o_str->data = (const uint8_t *)"";
    } else {
        _exc_printer_t exc_pr = {true, n, 0, o_str_buf};
        ql_print_t print = {&exc_pr, exc_add_strn};
        print_message(&print, fmt, n, ap);
        exc_pr.buf[exc_pr.len] = '\0';
        o_str->len = (ql_uint_t)exc_pr.len;
        o_str->data = (const uint8_t *)exc_pr.buf;
    }
    o_str->base.type = &ql_type_str;
    o_str->hash = qstr_compute_hash(o_str->data, o_str->len);
    ql_obj_t arg = QL_OBJ_FROM_PTR(o_str);
    return ql_obj_exception_make_new(exc_type, 1, 0, &arg);
}

// --- tests and access --------------------------------------------------------------

void ql_obj_exception_initialize0(ql_obj_exception_t *o_exc, const ql_obj_type_t *exc_type) {
    o_exc->base.type = exc_type;
    o_exc->args = const_cast<ql_obj_tuple_t *>(&ql_const_empty_tuple_obj);
    ql_obj_exception_clear_traceback(QL_OBJ_FROM_PTR(o_exc));
}

static bool is_native_exception_type(const ql_obj_type_t *type) {
    return QL_OBJ_TYPE_HAS_SLOT(type, make_new) && QL_OBJ_TYPE_GET_SLOT(type, make_new) == ql_obj_exception_make_new;
}

bool ql_obj_is_native_exception_instance(ql_obj_t self_in) {
    return is_native_exception_type(ql_obj_get_type(self_in));
}

// ql_obj_is_subclass_fast for a type and a base, walking a chain of single
// bases in line (every native exception type and most classes derived from
// one); a class with several bases takes the general walk from there.
static bool type_derives_from(const ql_obj_type_t *type, const ql_obj_type_t *base) {
    for (;;) {
        if (type == base) {
            return true;
        }
        if (type->base.type.get() != &ql_type_type || !QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return false;
        }
        const ql_obj_base_t *parent = static_cast<const ql_obj_base_t *>(QL_OBJ_TYPE_GET_SLOT(type, parent));
        if (parent->type.get() == &ql_type_tuple) {
            return ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(type), QL_OBJ_FROM_PTR(base));
        }
        type = reinterpret_cast<const ql_obj_type_t *>(parent);
    }
}

bool ql_obj_is_exception_type(ql_obj_t self_in) {
    if (!ql_obj_is_type(self_in, &ql_type_type)) {
        // Only a type can be (or derive from) BaseException.
        return false;
    }
    ql_obj_type_t *self = ql_obj_to_ptr<ql_obj_type_t>(self_in);
    if (self->flags & QL_TYPE_FLAG_EXCEPTION_CLASS) {
        return true;
    }
    if (is_native_exception_type(self)) {
        return true;
    }
    if (!type_derives_from(self, &ql_type_BaseException)) {
        return false;
    }
    if (self->flags & QL_TYPE_FLAG_USER_CLASS) {
        // Native types are constants; a class record is the program's.
        self->flags |= QL_TYPE_FLAG_EXCEPTION_CLASS;
    }
    return true;
}

// An instance of a Python class derived from an exception type counts once
// its native record exists.  Until then its native part is the placeholder
// function object, which is no exception; the part is read directly, since
// casting to the native base raises for the placeholder.
bool ql_obj_is_exception_instance(ql_obj_t self_in) {
    const ql_obj_type_t *type = ql_obj_get_type(self_in);
    if (is_native_exception_type(type)) {
        return true;
    }
    if (!(type->flags & QL_TYPE_FLAG_USER_CLASS)) {
        return false;
    }
    if (!(type->flags & QL_TYPE_FLAG_EXCEPTION_CLASS) && !ql_obj_is_exception_type(QL_OBJ_FROM_PTR(type))) {
        return false;
    }
    return ql_obj_is_native_exception_instance(ql_obj_to_ptr<ql_obj_instance_t>(self_in)->subobj[0]);
}

bool ql_obj_exception_match(ql_obj_t exc, const ql_obj_type_t *exc_type) {
    const ql_obj_type_t *type = ql_obj_get_type(exc);
    if (is_native_exception_type(type) || ql_obj_is_exception_instance(exc)) {
        return type_derives_from(type, exc_type);
    }
    return ql_obj_is_subclass_fast(exc, QL_OBJ_FROM_PTR(exc_type));
}

ql_obj_exception_t *ql_obj_exception_get_native(ql_obj_t self_in) {
    const ql_obj_type_t *type = ql_obj_get_type(self_in);
    if (is_native_exception_type(type)) {
        return ql_obj_to_ptr<ql_obj_exception_t>(self_in);
    }
    assert(ql_obj_is_exception_instance(self_in) && "exception instance required");
    if (type->flags & QL_TYPE_FLAG_USER_CLASS) {
        // A class derived from an exception type keeps its native record
        // first; the general cast below raises for the placeholder.
        ql_obj_t native = ql_obj_to_ptr<ql_obj_instance_t>(self_in)->subobj[0];
        if (ql_obj_is_native_exception_instance(native)) {
            return ql_obj_to_ptr<ql_obj_exception_t>(native);
        }
    }
    self_in = ql_obj_cast_to_native_base(self_in, QL_OBJ_FROM_PTR(&ql_type_BaseException));
    return ql_obj_to_ptr<ql_obj_exception_t>(self_in);
}

ql_obj_t ql_obj_exception_get_value(ql_obj_t self_in) {
    ql_obj_exception_t *self = ql_obj_exception_get_native(self_in);
    if (self->args->len == 0) {
        return ql_const_none;
    }
    return self->args->items[0];
}

void ql_obj_exception_clear_traceback(ql_obj_t self_in) {
    ql_obj_exception_t *self = ql_obj_exception_get_native(self_in);
    self->traceback = const_cast<ql_obj_traceback_t *>(empty_traceback());
    self->cause = QL_OBJ_NULL;
    self->context = QL_OBJ_NULL;
    self->suppress_context = false;
    self->marked = false;
}

// Traceback entries are three words; the store stops growing at a bound so
// that re-raising one instance in a loop cannot wrap the 16-bit counts.
#define TRACEBACK_MAX_WORDS (0xfffc - 0xfffc % 3)

void ql_obj_exception_add_traceback(ql_obj_t self_in, qstr file, size_t line, qstr block) {
    ql_obj_exception_t *self = ql_obj_exception_get_native(self_in);
    if (self->traceback.get() == nullptr || self->traceback.get() == empty_traceback()) {
        ql_obj_traceback_t *tb = static_cast<ql_obj_traceback_t *>(m_malloc_maybe(sizeof(ql_obj_traceback_t)));
        if (tb == nullptr) {
            tb = &QL_STATE_VM(ql_emergency_traceback_obj);
        }
        *tb = ql_const_empty_traceback_obj;
        self->traceback = tb;
    }
    ql_obj_traceback_t *tb = self->traceback;
    if (tb->data.get() == nullptr) {
        tb->data = static_cast<ql_uint_t *>(m_malloc_maybe(3 * sizeof(ql_uint_t)));
        if (tb->data.get() == nullptr) {
            return;
        }
        tb->alloc = 3;
        tb->len = 0;
    } else if (tb->len + 2 >= tb->alloc) {
        if (tb->alloc >= TRACEBACK_MAX_WORDS) {
            return;
        }
        ql_uint_t *data =
            static_cast<ql_uint_t *>(m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(ql_uint_t), true));
        if (data == nullptr) {
            return;
        }
        tb->data = data;
        tb->alloc += 3;
    }
    ql_uint_t *entry = tb->data.get() + tb->len;
    entry[0] = file;
    entry[1] = (ql_uint_t)line;
    entry[2] = block;
    tb->len += 3;
}

void ql_obj_exception_get_traceback(ql_obj_t self_in, size_t *n, ql_uint_t **values) {
    ql_obj_exception_t *self = ql_obj_exception_get_native(self_in);
    if (self->traceback.get() == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = self->traceback->len;
    *values = self->traceback->data;
}

// --- slots ----------------------------------------------------------------------------

static bool is_exact_oserror(const ql_obj_exception_t *o) {
    return o->base.type.get() == &ql_type_OSError;
}

void ql_obj_exception_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    ql_obj_exception_t *o = ql_obj_exception_get_native(o_in);
    int k = kind & ~PRINT_EXC_SUBCLASS;
    bool subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    if (!subclass && (k == PRINT_REPR || k == PRINT_EXC)) {
        ql_printf(print, "%q", (qstr)o->base.type->name);
    }
    if (k == PRINT_EXC) {
        ql_print_str(print, ": ");
    }
    ql_obj_t args = QL_OBJ_FROM_PTR(o->args.get());
    if (k != PRINT_STR && k != PRINT_EXC) {
        ql_obj_tuple_print(print, args, kind);
        return;
    }
    size_t n_args = o->args->len;
    if (n_args == 0) {
        return;
    }
    if (is_exact_oserror(o) && n_args <= 2 && ql_obj_is_small_int(o->args->items[0])) {
        char decompressed[50];
        const char *msg = ql_common_errno_to_str(o->args->items[0], decompressed, sizeof(decompressed));
        if (msg != nullptr) {
            ql_printf(print, "[Errno %d] %s", (int)QL_OBJ_SMALL_INT_VALUE(o->args->items[0]), msg);
            if (n_args == 2) {
                ql_print_str(print, ": ");
                ql_obj_print_helper(print, o->args->items[1], PRINT_STR);
            }
            return;
        }
    }
    if (n_args == 1) {
        ql_obj_print_helper(print, o->args->items[0], PRINT_STR);
        return;
    }
    ql_obj_tuple_print(print, args, kind);
}

static ql_obj_t none_for_null(ql_obj_t o) {
    return o == QL_OBJ_NULL ? ql_const_none : o;
}

static ql_obj_t arg_or_none(const ql_obj_exception_t *o, size_t i) {
    return i < o->args->len ? o->args->items[i] : ql_const_none;
}

// The OSError attributes: errno, strerror, filename, filename2.
static bool oserror_attr(ql_obj_exception_t *self, qstr attr, ql_obj_t *dest) {
    if (!ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(self->base.type.get()), QL_OBJ_FROM_PTR(&ql_type_OSError))) {
        return false;
    }
    size_t n_args = self->args->len;
    if (attr == QL_QSTR_errno) {
        dest[0] = arg_or_none(self, 0);
    } else if (attr == QL_QSTR_strerror) {
        if (n_args == 1) {
            char decompressed[50];
            const char *msg = ql_common_errno_to_str(self->args->items[0], decompressed, sizeof(decompressed));
            dest[0] = msg != nullptr ? ql_obj_new_str(msg, strlen(msg)) : ql_const_none;
        } else {
            dest[0] = arg_or_none(self, 1);
        }
    } else if (attr == QL_QSTR_filename) {
        dest[0] = n_args >= 3 ? self->args->items[2] : ql_const_none;
    } else if (attr == QL_QSTR_filename2) {
        dest[0] = n_args >= 5 ? self->args->items[4] : ql_const_none;
    } else {
        return false;
    }
    return true;
}

// A chained exception (cause or context) is None or an exception instance.
static ql_obj_t chained_exception_value(qstr attr, ql_obj_t value) {
    if (value == ql_const_none) {
        return QL_OBJ_NULL;
    }
    if (!ql_obj_is_exception_instance(value)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type_or), attr, (qstr)QL_QSTR_BaseException, (qstr)QL_QSTR_None,
                                (qstr)ql_obj_get_type(value)->name);
    }
    return value;
}

void ql_obj_exception_set_cause(ql_obj_t self_in, ql_obj_t cause) {
    ql_obj_t value = chained_exception_value(QL_QSTR___cause__, cause);
    ql_obj_exception_t *self = ql_obj_exception_get_native(self_in);
    self->cause = value;
    self->suppress_context = true;
}

void ql_obj_exception_keep_chain(ql_obj_t old_record, ql_obj_t new_record) {
    const ql_obj_exception_t *from = ql_obj_to_ptr<ql_obj_exception_t>(old_record);
    ql_obj_exception_t *to = ql_obj_to_ptr<ql_obj_exception_t>(new_record);
    to->traceback = from->traceback;
    to->cause = from->cause;
    to->context = from->context;
    to->suppress_context = from->suppress_context;
}

bool ql_obj_exception_is_record_attr(qstr attr) {
    return attr == QL_QSTR___cause__ || attr == QL_QSTR___context__ || attr == QL_QSTR___suppress_context__ ||
           attr == QL_QSTR___traceback__;
}

// Stores; a delete (null value) is left unhandled, so the runtime reports
// an AttributeError and the record keeps its value.
static void exception_store_attr(ql_obj_exception_t *self, qstr attr, ql_obj_t *dest) {
    ql_obj_t value = dest[1];
    if (value == QL_OBJ_NULL) {
        return;
    }
    if (attr == QL_QSTR___traceback__) {
        if (value == ql_const_none) {
            self->traceback = const_cast<ql_obj_traceback_t *>(empty_traceback());
        } else if (ql_obj_is_type(value, &ql_type_traceback)) {
            self->traceback = ql_obj_to_ptr<ql_obj_traceback_t>(value);
        } else {
            ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type_or), (qstr)QL_QSTR___traceback__,
                                    (qstr)QL_QSTR_traceback, (qstr)QL_QSTR_None, (qstr)ql_obj_get_type(value)->name);
        }
    } else if (attr == QL_QSTR___cause__) {
        self->cause = chained_exception_value(attr, value);
        self->suppress_context = true;
    } else if (attr == QL_QSTR___context__) {
        self->context = chained_exception_value(attr, value);
    } else if (attr == QL_QSTR___suppress_context__) {
        self->suppress_context = ql_obj_is_true(value);
    } else {
        return;
    }
    dest[0] = QL_OBJ_NULL;
}

void ql_obj_exception_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    ql_obj_exception_t *self = ql_obj_exception_get_native(self_in);
    if (dest[0] != QL_OBJ_NULL) {
        exception_store_attr(self, attr, dest);
        return;
    }
    if (attr == QL_QSTR_args) {
        dest[0] = QL_OBJ_FROM_PTR(self->args.get());
    } else if (attr == QL_QSTR_value && self->base.type.get() == &ql_type_StopIteration) {
        dest[0] = ql_obj_exception_get_value(self_in);
    } else if (attr == QL_QSTR___traceback__) {
        dest[0] = self->traceback.get() ? QL_OBJ_FROM_PTR(self->traceback.get()) : ql_const_none;
    } else if (attr == QL_QSTR___cause__) {
        dest[0] = none_for_null(self->cause);
    } else if (attr == QL_QSTR___context__) {
        dest[0] = none_for_null(self->context);
    } else if (attr == QL_QSTR___suppress_context__) {
        dest[0] = ql_obj_new_bool(self->suppress_context);
    } else {
        oserror_attr(self, attr, dest);
    }
}

#define QL_DEFINE_EXCEPTION(name, base_name) \
    QL_DEFINE_CONST_OBJ_TYPE(ql_type_##name, QL_QSTR_##name, QL_TYPE_FLAG_NONE, make_new, ql_obj_exception_make_new, \
                             print, ql_obj_exception_print, attr, ql_obj_exception_attr, parent, &ql_type_##base_name)

QL_DEFINE_CONST_OBJ_TYPE(ql_type_BaseException, QL_QSTR_BaseException, QL_TYPE_FLAG_NONE, make_new,
                         ql_obj_exception_make_new, print, ql_obj_exception_print, attr, ql_obj_exception_attr);
QL_DEFINE_EXCEPTION(SystemExit, BaseException);
QL_DEFINE_EXCEPTION(KeyboardInterrupt, BaseException);
QL_DEFINE_EXCEPTION(ReloadException, BaseException);
QL_DEFINE_EXCEPTION(GeneratorExit, BaseException);
QL_DEFINE_EXCEPTION(Exception, BaseException);
QL_DEFINE_EXCEPTION(StopIteration, Exception);
QL_DEFINE_EXCEPTION(StopAsyncIteration, Exception);
QL_DEFINE_EXCEPTION(ArithmeticError, Exception);
QL_DEFINE_EXCEPTION(OverflowError, ArithmeticError);
QL_DEFINE_EXCEPTION(ZeroDivisionError, ArithmeticError);
QL_DEFINE_EXCEPTION(AssertionError, Exception);
QL_DEFINE_EXCEPTION(AttributeError, Exception);
QL_DEFINE_EXCEPTION(BufferError, Exception);
QL_DEFINE_EXCEPTION(EOFError, Exception);
QL_DEFINE_EXCEPTION(ImportError, Exception);
QL_DEFINE_EXCEPTION(LookupError, Exception);
QL_DEFINE_EXCEPTION(IndexError, LookupError);
QL_DEFINE_EXCEPTION(KeyError, LookupError);
QL_DEFINE_EXCEPTION(MemoryError, Exception);
QL_DEFINE_EXCEPTION(NameError, Exception);
QL_DEFINE_EXCEPTION(OSError, Exception);
QL_DEFINE_EXCEPTION(ConnectionError, OSError);
QL_DEFINE_EXCEPTION(BrokenPipeError, ConnectionError);
QL_DEFINE_EXCEPTION(TimeoutError, OSError);
QL_DEFINE_EXCEPTION(RuntimeError, Exception);
QL_DEFINE_EXCEPTION(NotImplementedError, RuntimeError);
QL_DEFINE_EXCEPTION(SyntaxError, Exception);
QL_DEFINE_EXCEPTION(IndentationError, SyntaxError);
QL_DEFINE_EXCEPTION(TypeError, Exception);
QL_DEFINE_EXCEPTION(ValueError, Exception);
QL_DEFINE_EXCEPTION(UnicodeError, ValueError);
QL_DEFINE_EXCEPTION(Warning, Exception);
QL_DEFINE_EXCEPTION(FutureWarning, Warning);

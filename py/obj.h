// The object handle, the type-object record and the core object operations.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include "py/qlconfig.h"
#include "py/ptr.h"
#include "py/qstr.h"

// One 32-bit word carries every value: small ints, interned strings,
// immediates and single-precision floats inside the word, everything else a
// pointer (low bits 00) to an object whose first word is its type.
typedef uint32_t ql_obj_t;
typedef ql_obj_t ql_const_obj_t;

#define QL_OBJ_NULL ((ql_obj_t)0)
#define QL_OBJ_SENTINEL ((ql_obj_t)4)

struct ql_obj_type_t;
struct ql_print_t;

struct ql_obj_base_t {
    ql_ptr<const ql_obj_type_t> type;
};

// --- word encoding ----------------------------------------------------------

QL_ALWAYSINLINE bool ql_obj_is_small_int(ql_obj_t o) { return (o & 1) != 0; }
QL_ALWAYSINLINE ql_int_t QL_OBJ_SMALL_INT_VALUE(ql_obj_t o) { return ((ql_int_t)o) >> 1; }
QL_ALWAYSINLINE ql_obj_t QL_OBJ_NEW_SMALL_INT(ql_int_t v) { return (ql_obj_t)(((ql_uint_t)v << 1) | 1); }
// A value fits a small int when bits 31 and 30 agree.
QL_ALWAYSINLINE bool QL_SMALL_INT_FITS(ql_int_t v) { return ((v ^ (ql_int_t)((ql_uint_t)v << 1)) >= 0); }
#define QL_SMALL_INT_MIN ((ql_int_t)(-0x40000000))
#define QL_SMALL_INT_MAX ((ql_int_t)0x3fffffff)

QL_ALWAYSINLINE bool ql_obj_is_qstr(ql_obj_t o) { return (o & 0xff80000f) == 6; }
QL_ALWAYSINLINE qstr QL_OBJ_QSTR_VALUE(ql_obj_t o) { return o >> 4; }
QL_ALWAYSINLINE ql_obj_t QL_OBJ_NEW_QSTR(qstr q) { return (ql_obj_t)((q << 4) | 6); }

// Interned strings and immediates share the test word & 0xFF800007 == 6.
QL_ALWAYSINLINE bool ql_obj_is_qstr_or_immediate(ql_obj_t o) { return (o & 0xff800007) == 6; }
QL_ALWAYSINLINE bool ql_obj_is_immediate_obj(ql_obj_t o) { return (o & 0xff80000f) == 0xe; }
#define QL_OBJ_NEW_IMMEDIATE_OBJ(v) ((ql_obj_t)(((v) << 4) | 0xe))
#define QL_OBJ_IMMEDIATE_OBJ_VALUE(o) (((ql_uint_t)(o)) >> 4)

#define ql_const_none ((ql_obj_t)0x0000000e)
#define ql_const_false ((ql_obj_t)0x0000001e)
#define ql_const_true ((ql_obj_t)0x0000003e)
QL_ALWAYSINLINE ql_obj_t ql_obj_new_bool(bool b) { return b ? ql_const_true : ql_const_false; }

QL_ALWAYSINLINE bool ql_obj_is_float(ql_obj_t o) { return (o & 3) == 2 && !ql_obj_is_qstr_or_immediate(o); }
QL_ALWAYSINLINE bool ql_obj_is_obj(ql_obj_t o) { return (o & 3) == 0; }

// Floats are boxed in the word: the two lowest mantissa bits are dropped and
// the exponent is rotated so that no float word collides with the interned
// string and immediate patterns.  Every NaN becomes one word.
QL_ALWAYSINLINE ql_obj_t ql_obj_new_float(ql_float_t f) {
    if (f != f) {
        return 0x00400002;
    }
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return ((bits & ~3u) | 2u) - 0x7f800000u;
}
QL_ALWAYSINLINE ql_float_t ql_obj_float_get(ql_obj_t o) {
    uint32_t u = o + 0x7f800000u;
    uint32_t bits = (u & ~3u) | ((u >> 2) & 3u);
    ql_float_t f;
    memcpy(&f, &bits, 4);
    return f;
}

// Conversions between handles and native pointers.  Everything an object
// handle points at lives below QL_ADDRESS_LIMIT.
template <class T>
QL_ALWAYSINLINE T *ql_obj_to_ptr(ql_obj_t o) { return reinterpret_cast<T *>(static_cast<uintptr_t>(o)); }
QL_ALWAYSINLINE ql_obj_t ql_obj_from_ptr(const void *p) {
    return (ql_obj_t)ql_ptr<const void>::from_native(p);
}
#define QL_OBJ_TO_PTR(o) (ql_obj_to_ptr<void>(o))
#define QL_OBJ_FROM_PTR(p) (ql_obj_from_ptr(p))

// --- type objects -------------------------------------------------------

typedef enum {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
} ql_print_kind_t;

enum : uint16_t {
    QL_TYPE_FLAG_NONE = 0x0000,
    QL_TYPE_FLAG_HAS_SUBCLASSES = 0x0001,
    QL_TYPE_FLAG_ACCESSOR_MEMBERS = 0x0002,
    QL_TYPE_FLAG_EQ_IRREFLEXIVE = 0x0004,
    QL_TYPE_FLAG_EQ_ANY_TYPE = 0x0008,
    QL_TYPE_FLAG_EQ_OWN_NE = 0x0010,
    QL_TYPE_FLAG_BIND_SELF = 0x0020,
    QL_TYPE_FLAG_NATIVE_FUN = 0x0040,
    QL_TYPE_FLAG_ITER_IS_GETITER = 0x0000,
    QL_TYPE_FLAG_ITER_NEXT = 0x0080,
    QL_TYPE_FLAG_ITER_PAIR = 0x0100,
    QL_TYPE_FLAG_ITER_LINES = 0x0180,
    QL_TYPE_FLAG_ITER_MASK = 0x0180,
    QL_TYPE_FLAG_USER_CLASS = 0x0200,
    QL_TYPE_FLAG_STACK_SLICE = 0x0400,
    QL_TYPE_FLAG_JSON = 0x0800,
    // Set on a class made at run time once it is known to derive from an
    // exception type (its bases never change).
    QL_TYPE_FLAG_EXCEPTION_CLASS = 0x1000,
    // The collector runs this type's finaliser after every other one of the
    // same collection: files, which an object that opened one (a writer
    // with a trailer to write) still uses in its own finaliser.
    QL_TYPE_FLAG_FINALISE_LAST = 0x2000,
    // This type's finaliser may call Python code (a file on a block device
    // written in Python, a writer over such a file); its stream protocol
    // says when it does (ql_stream_writes_through_python), and then the
    // finaliser runs not in the sweep, where the heap is locked, but at the
    // next point where Python may run (py/gc.cpp).
    QL_TYPE_FLAG_FINALISE_NEEDS_PYTHON = 0x4000,
};

typedef enum {
    QL_UNARY_OP_POSITIVE,
    QL_UNARY_OP_NEGATIVE,
    QL_UNARY_OP_INVERT,
    QL_UNARY_OP_NOT,
    QL_UNARY_OP_BOOL,
    QL_UNARY_OP_LEN,
    QL_UNARY_OP_HASH,
    QL_UNARY_OP_ABS,
    QL_UNARY_OP_INT_MAYBE,
    QL_UNARY_OP_FLOAT_MAYBE,
    QL_UNARY_OP_COMPLEX_MAYBE,
    QL_UNARY_OP_SIZEOF,
    QL_UNARY_OP_NUM_BYTECODE = QL_UNARY_OP_NOT + 1,
    QL_UNARY_OP_NUM_RUNTIME = QL_UNARY_OP_SIZEOF + 1,
} ql_unary_op_t;

typedef enum {
    QL_BINARY_OP_LESS,
    QL_BINARY_OP_MORE,
    QL_BINARY_OP_EQUAL,
    QL_BINARY_OP_LESS_EQUAL,
    QL_BINARY_OP_MORE_EQUAL,
    QL_BINARY_OP_NOT_EQUAL,
    QL_BINARY_OP_IN,
    QL_BINARY_OP_IS,
    QL_BINARY_OP_EXCEPTION_MATCH,
    QL_BINARY_OP_INPLACE_OR,
    QL_BINARY_OP_INPLACE_XOR,
    QL_BINARY_OP_INPLACE_AND,
    QL_BINARY_OP_INPLACE_LSHIFT,
    QL_BINARY_OP_INPLACE_RSHIFT,
    QL_BINARY_OP_INPLACE_ADD,
    QL_BINARY_OP_INPLACE_SUBTRACT,
    QL_BINARY_OP_INPLACE_MULTIPLY,
    QL_BINARY_OP_INPLACE_MAT_MULTIPLY,
    QL_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    QL_BINARY_OP_INPLACE_TRUE_DIVIDE,
    QL_BINARY_OP_INPLACE_MODULO,
    QL_BINARY_OP_INPLACE_POWER,
    QL_BINARY_OP_OR,
    QL_BINARY_OP_XOR,
    QL_BINARY_OP_AND,
    QL_BINARY_OP_LSHIFT,
    QL_BINARY_OP_RSHIFT,
    QL_BINARY_OP_ADD,
    QL_BINARY_OP_SUBTRACT,
    QL_BINARY_OP_MULTIPLY,
    QL_BINARY_OP_MAT_MULTIPLY,
    QL_BINARY_OP_FLOOR_DIVIDE,
    QL_BINARY_OP_TRUE_DIVIDE,
    QL_BINARY_OP_MODULO,
    QL_BINARY_OP_POWER,
    QL_BINARY_OP_DIVMOD,
    QL_BINARY_OP_CONTAINS,
    QL_BINARY_OP_REVERSE_OR,
    QL_BINARY_OP_REVERSE_XOR,
    QL_BINARY_OP_REVERSE_AND,
    QL_BINARY_OP_REVERSE_LSHIFT,
    QL_BINARY_OP_REVERSE_RSHIFT,
    QL_BINARY_OP_REVERSE_ADD,
    QL_BINARY_OP_REVERSE_SUBTRACT,
    QL_BINARY_OP_REVERSE_MULTIPLY,
    QL_BINARY_OP_REVERSE_MAT_MULTIPLY,
    QL_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    QL_BINARY_OP_REVERSE_TRUE_DIVIDE,
    QL_BINARY_OP_REVERSE_MODULO,
    QL_BINARY_OP_REVERSE_POWER,
    QL_BINARY_OP_NOT_IN,
    QL_BINARY_OP_IS_NOT,
    QL_BINARY_OP_NUM_RUNTIME = QL_BINARY_OP_REVERSE_POWER + 1,
} ql_binary_op_t;

// The six comparison operators (the first six operations) on two values of
// one arithmetic type, for the interpreter's in-line number paths.
template <class T>
QL_ALWAYSINLINE bool ql_compare_values(ql_binary_op_t op, T a, T b) {
    switch (op) {
        case QL_BINARY_OP_LESS:
            return a < b;
        case QL_BINARY_OP_MORE:
            return a > b;
        case QL_BINARY_OP_EQUAL:
            return a == b;
        case QL_BINARY_OP_LESS_EQUAL:
            return a <= b;
        case QL_BINARY_OP_MORE_EQUAL:
            return a >= b;
        default:
            return a != b;
    }
}

// The element description a buffer query fills.
struct ql_buffer_info_t {
    void *buf;
    size_t len;
    ql_int_t typecode;
};
#define QL_BUFFER_READ (1)
#define QL_BUFFER_WRITE (2)
#define QL_BUFFER_RW (QL_BUFFER_READ | QL_BUFFER_WRITE)
#define QL_BUFFER_RAISE_IF_UNSUPPORTED (4)

// Four words the caller of a get-iterator function offers on its stack so
// that iterating common containers allocates nothing.
struct ql_obj_iter_buf_t {
    ql_obj_base_t base;
    ql_obj_t buf[3];
};

typedef ql_obj_t (*ql_fun_0_t)(void);
typedef ql_obj_t (*ql_fun_1_t)(ql_obj_t);
typedef ql_obj_t (*ql_fun_2_t)(ql_obj_t, ql_obj_t);
typedef ql_obj_t (*ql_fun_3_t)(ql_obj_t, ql_obj_t, ql_obj_t);
typedef ql_obj_t (*ql_fun_var_t)(size_t n, const ql_obj_t *);

typedef ql_obj_t (*ql_make_new_fun_t)(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args);
typedef void (*ql_print_fun_t)(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind);
typedef ql_obj_t (*ql_call_fun_t)(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args);
typedef ql_obj_t (*ql_unary_op_fun_t)(ql_unary_op_t op, ql_obj_t);
typedef ql_obj_t (*ql_binary_op_fun_t)(ql_binary_op_t op, ql_obj_t, ql_obj_t);
typedef void (*ql_attr_fun_t)(ql_obj_t self_in, qstr attr, ql_obj_t *dest);
typedef ql_obj_t (*ql_subscr_fun_t)(ql_obj_t self_in, ql_obj_t index, ql_obj_t value);
typedef ql_obj_t (*ql_getiter_fun_t)(ql_obj_t self_in, ql_obj_iter_buf_t *iter_buf);
typedef ql_int_t (*ql_buffer_fun_t)(ql_obj_t obj, ql_buffer_info_t *bufinfo, ql_uint_t flags);

// Record of the iter slot for types flagged QL_TYPE_FLAG_ITER_PAIR.
struct ql_getiter_iternext_funcs_t {
    ql_getiter_fun_t getiter;
    ql_fun_1_t iternext;
};

// The type-object record: a flags word, the name, twelve slot indexes and
// the filled slots packed in index order.  Slot index 0 means absent; index
// i means entry i-1 of slots.
struct ql_obj_type_t {
    ql_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    const void *slots[];
};

// Slot access.  QL_OBJ_TYPE_GET_SLOT must only be used on a slot known to
// be present.
#define QL_OBJ_TYPE_HAS_SLOT(t, f) ((t)->slot_index_##f != 0)
#define QL_OBJ_TYPE_GET_SLOT(t, f) ((_ql_obj_slot_type_##f)((t)->slots[(t)->slot_index_##f - 1]))
#define QL_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) \
    (_ql_obj_slot_type_##f)(QL_OBJ_TYPE_HAS_SLOT(t, f) ? QL_OBJ_TYPE_GET_SLOT(t, f) : nullptr)
#define QL_OBJ_TYPE_SET_SLOT(t, f, v, n) ((t)->slot_index_##f = (n) + 1, (t)->slots[(n)] = (const void *)(v))
#define QL_OBJ_TYPE_OFFSETOF_SLOT(f) (offsetof(ql_obj_type_t, slot_index_##f))

struct ql_obj_dict_t;
typedef ql_make_new_fun_t _ql_obj_slot_type_make_new;
typedef ql_print_fun_t _ql_obj_slot_type_print;
typedef ql_call_fun_t _ql_obj_slot_type_call;
typedef ql_unary_op_fun_t _ql_obj_slot_type_unary_op;
typedef ql_binary_op_fun_t _ql_obj_slot_type_binary_op;
typedef ql_attr_fun_t _ql_obj_slot_type_attr;
typedef ql_subscr_fun_t _ql_obj_slot_type_subscr;
typedef const void *_ql_obj_slot_type_iter;
typedef ql_buffer_fun_t _ql_obj_slot_type_buffer;
typedef const void *_ql_obj_slot_type_protocol;
typedef const void *_ql_obj_slot_type_parent;
typedef ql_obj_dict_t *_ql_obj_slot_type_locals_dict;

// Defining a constant type:
//   QL_DEFINE_CONST_OBJ_TYPE(ql_type_bool, QL_QSTR_bool, flags,
//       make_new, bool_make_new, print, bool_print, unary_op, bool_unary_op);
// lists the filled slots as name/value pairs in the order of the twelve
// indexes (checked at compile time); the indexes are computed from the list.
enum {
    QL_SLOT_make_new, QL_SLOT_print, QL_SLOT_call, QL_SLOT_unary_op, QL_SLOT_binary_op, QL_SLOT_attr,
    QL_SLOT_subscr, QL_SLOT_iter, QL_SLOT_buffer, QL_SLOT_protocol, QL_SLOT_parent, QL_SLOT_locals_dict,
    QL_SLOT_end = 0xff,
};

constexpr uint8_t ql_slot_index(uint8_t slot, std::initializer_list<uint8_t> ids) {
    uint8_t n = 0;
    for (uint8_t id : ids) {
        if (id == QL_SLOT_end) {
            break;
        }
        ++n;
        if (id == slot) {
            return n;
        }
    }
    return 0;
}
constexpr bool ql_slots_in_order(std::initializer_list<uint8_t> ids) {
    int last = -1;
    for (uint8_t id : ids) {
        if (id == QL_SLOT_end) {
            break;
        }
        if ((int)id <= last) {
            return false;
        }
        last = id;
    }
    return true;
}

#define QL_PARENS ()
#define QL_EXPAND(...) QL_EXPAND3(QL_EXPAND3(QL_EXPAND3(__VA_ARGS__)))
#define QL_EXPAND3(...) QL_EXPAND2(QL_EXPAND2(QL_EXPAND2(__VA_ARGS__)))
#define QL_EXPAND2(...) QL_EXPAND1(QL_EXPAND1(QL_EXPAND1(__VA_ARGS__)))
#define QL_EXPAND1(...) __VA_ARGS__
#define QL_FOR_PAIRS(macro, ...) __VA_OPT__(QL_EXPAND(QL_FOR_PAIRS_HELPER(macro, __VA_ARGS__)))
#define QL_FOR_PAIRS_HELPER(macro, a, b, ...) macro(a, b) __VA_OPT__(QL_FOR_PAIRS_AGAIN QL_PARENS(macro, __VA_ARGS__))
#define QL_FOR_PAIRS_AGAIN() QL_FOR_PAIRS_HELPER
#define QL_SLOT_ID_(a, b) QL_SLOT_##a,
#define QL_SLOT_VAL_(a, b) (const void *)(b),
#define QL_SLOT_IDS(...) {QL_FOR_PAIRS(QL_SLOT_ID_, __VA_ARGS__) QL_SLOT_end}
#define QL_SLOT_IX(k, ...) ql_slot_index(k, QL_SLOT_IDS(__VA_ARGS__))

#define QL_DEFINE_CONST_OBJ_TYPE(var, name_, flags_, ...) \
    static_assert(ql_slots_in_order(QL_SLOT_IDS(__VA_ARGS__)), "slots of " #var " out of order"); \
    const ql_obj_type_t var = { \
        {&ql_type_type}, (uint16_t)(flags_), (uint16_t)(name_), \
        QL_SLOT_IX(0, __VA_ARGS__), QL_SLOT_IX(1, __VA_ARGS__), QL_SLOT_IX(2, __VA_ARGS__), \
        QL_SLOT_IX(3, __VA_ARGS__), QL_SLOT_IX(4, __VA_ARGS__), QL_SLOT_IX(5, __VA_ARGS__), \
        QL_SLOT_IX(6, __VA_ARGS__), QL_SLOT_IX(7, __VA_ARGS__), QL_SLOT_IX(8, __VA_ARGS__), \
        QL_SLOT_IX(9, __VA_ARGS__), QL_SLOT_IX(10, __VA_ARGS__), QL_SLOT_IX(11, __VA_ARGS__), \
        {QL_FOR_PAIRS(QL_SLOT_VAL_, __VA_ARGS__)}}

// --- objects of this module ------------------------------------------------

// Constant object with a name only: Ellipsis and NotImplemented.
struct ql_obj_singleton_t {
    ql_obj_base_t base;
    ql_uint_t name;
};

// The record of str and bytes objects (text and bytes types extend it).
struct ql_obj_str_t {
    ql_obj_base_t base;
    ql_uint_t hash;
    ql_uint_t len;
    ql_ptr<const uint8_t> data;
};

struct ql_obj_tuple_t {
    ql_obj_base_t base;
    ql_uint_t len;
    ql_obj_t items[];
};

struct ql_obj_list_t {
    ql_obj_base_t base;
    ql_uint_t alloc;
    ql_uint_t len;
    ql_ptr<ql_obj_t> items;
};

extern const ql_obj_type_t ql_type_type;
extern const ql_obj_type_t ql_type_object;
extern const ql_obj_type_t ql_type_NoneType;
extern const ql_obj_type_t ql_type_bool;
extern const ql_obj_type_t ql_type_int;
extern const ql_obj_type_t ql_type_str;
extern const ql_obj_type_t ql_type_bytes;
extern const ql_obj_type_t ql_type_float;
extern const ql_obj_type_t ql_type_complex;
extern const ql_obj_type_t ql_type_tuple;
extern const ql_obj_type_t ql_type_list;
extern const ql_obj_type_t ql_type_dict;
extern const ql_obj_type_t ql_type_slice;
extern const ql_obj_type_t ql_type_singleton;
extern const ql_obj_type_t ql_type_polymorph_iter;

extern const ql_obj_type_t ql_type_traceback;
extern const ql_obj_type_t ql_type_BaseException, ql_type_SystemExit, ql_type_KeyboardInterrupt,
    ql_type_ReloadException, ql_type_GeneratorExit, ql_type_Exception, ql_type_StopIteration,
    ql_type_StopAsyncIteration, ql_type_ArithmeticError, ql_type_OverflowError, ql_type_ZeroDivisionError,
    ql_type_AssertionError, ql_type_AttributeError, ql_type_BufferError, ql_type_EOFError, ql_type_ImportError, ql_type_LookupError,
    ql_type_IndexError, ql_type_KeyError, ql_type_MemoryError, ql_type_NameError, ql_type_OSError,
    ql_type_ConnectionError, ql_type_BrokenPipeError, ql_type_TimeoutError, ql_type_RuntimeError,
    ql_type_NotImplementedError, ql_type_SyntaxError, ql_type_IndentationError, ql_type_TypeError,
    ql_type_ValueError, ql_type_UnicodeError, ql_type_Warning, ql_type_FutureWarning;

extern const ql_obj_singleton_t ql_const_ellipsis_obj;
extern const ql_obj_singleton_t ql_const_notimplemented_obj;
#define ql_const_ellipsis (QL_OBJ_FROM_PTR(&ql_const_ellipsis_obj))
#define ql_const_notimplemented (QL_OBJ_FROM_PTR(&ql_const_notimplemented_obj))

// --- core object operations -------------------------------------------------

// Type of a handle: small int, float word, interned string or immediate
// (table on bits 3-4), else the object's first word.
extern const ql_obj_type_t *const ql_immediate_types[4];
inline const ql_obj_type_t *ql_obj_get_type(ql_obj_t o) {
    if (ql_obj_is_small_int(o)) {
        return &ql_type_int;
    }
    if (ql_obj_is_qstr_or_immediate(o)) {
        return ql_immediate_types[(o >> 3) & 3];
    }
    if (ql_obj_is_float(o)) {
        return &ql_type_float;
    }
    return ql_obj_to_ptr<ql_obj_base_t>(o)->type;
}
const char *ql_obj_get_type_str(ql_obj_t o);
QL_ALWAYSINLINE bool ql_obj_is_type(ql_obj_t o, const ql_obj_type_t *t) {
    return ql_obj_is_obj(o) && ql_obj_to_ptr<ql_obj_base_t>(o)->type.get() == t;
}
QL_ALWAYSINLINE bool ql_obj_is_exact_str(ql_obj_t o) { return ql_obj_is_qstr(o) || ql_obj_is_type(o, &ql_type_str); }

void ql_obj_print_helper(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind);
void ql_obj_print(ql_obj_t o, ql_print_kind_t kind);
void ql_obj_print_exception(const ql_print_t *print, ql_obj_t exc);
void ql_obj_print_exception_with_limit(const ql_print_t *print, ql_obj_t exc, ql_int_t limit);
// The report of the exception that ended a run (its traceback and message).
// A Ctrl-C that stops the report (a message without end, an argument's
// __str__ that never returns) is reported after it; answers the exception
// the run ends with: exc, or that interrupt.
ql_obj_t ql_obj_print_final_exception(const ql_print_t *print, ql_obj_t exc);
// The value of a SystemExit that ended a run, as str() shows it, and a line
// feed; stopped by Ctrl-C as that report is.  Answers the interrupt when
// one stopped it, else null.
ql_obj_t ql_obj_print_final_exit_value(const ql_print_t *print, ql_obj_t value);
// The exception's type and message and a line feed, without its traceback;
// never raises (a message that fails prints a note instead).
void ql_obj_print_exception_message(const ql_print_t *print, ql_obj_t exc);

bool ql_obj_is_true(ql_obj_t arg);
bool ql_obj_is_callable(ql_obj_t o_in);
ql_obj_t ql_obj_equal_not_equal(ql_binary_op_t op, ql_obj_t o1, ql_obj_t o2);
bool ql_obj_equal(ql_obj_t o1, ql_obj_t o2);

bool ql_obj_get_int_maybe(ql_obj_t arg, ql_int_t *value);
ql_int_t ql_obj_get_int(ql_obj_t arg);
ql_int_t ql_obj_get_int_truncated(ql_obj_t arg);
bool ql_obj_get_float_maybe(ql_obj_t arg, ql_float_t *value);
ql_float_t ql_obj_get_float(ql_obj_t self_in);
bool ql_obj_get_complex_maybe(ql_obj_t arg, ql_float_t *real, ql_float_t *imag);
void ql_obj_get_complex(ql_obj_t arg, ql_float_t *real, ql_float_t *imag);

// The items of a tuple or a list as native code reads them.  Reading an item
// may run Python code (a conversion, a comparison, a callback) that grows,
// shrinks or empties a list, so nothing here holds a list's item array or
// length: each access reads its current length and items.  An index the list
// has shrunk below raises RuntimeError; what the list gained past the size a
// reader took first is not seen.  A fixed array (a tuple's items, or part of
// them) is read as it is.
QL_NORETURN void ql_obj_items_raise_changed();
struct ql_obj_items_t {
    const ql_obj_list_t *list; // null for a fixed array
    const ql_obj_t *items;
    size_t len;
    // The container, so that it stays reachable while only this refers to
    // it: a tuple's items lie inside its block, which that pointer does not
    // keep alive.  Null where the caller holds the container.
    ql_obj_t owner;
    size_t size() const { return list != nullptr ? list->len : len; }
    ql_obj_t operator[](size_t i) const {
        if (list == nullptr) {
            return items[i];
        }
        if (i >= list->len) {
            ql_obj_items_raise_changed();
        }
        return list->items[i];
    }
    // The item array as it is now, for a copy taken before any Python code
    // runs (size() items).
    const ql_obj_t *data() const { return list != nullptr ? list->items.get() : items; }
};
inline ql_obj_items_t ql_obj_items_of_list(const ql_obj_list_t *list) {
    return {list, nullptr, 0, QL_OBJ_NULL};
}
// TypeError unless o is a tuple (or a tuple-based type) or a list.
ql_obj_items_t ql_obj_get_items(ql_obj_t o);
// As ql_obj_get_items, and ValueError unless it holds exactly len items.
ql_obj_items_t ql_obj_get_items_fixed_n(ql_obj_t o, size_t len);

// An index as a machine integer: TypeError unless the object is an integer
// or converts to one.  Converting may run Python code, which may change the
// indexed container: its length is read only after this.
ql_int_t ql_obj_get_index_int(const ql_obj_type_t *type, ql_obj_t index);
// A converted index placed in a sequence of length len: a negative one
// counts from the end; a slice bound is clamped to 0..len, any other index
// out of range is an IndexError.
size_t ql_index_in_len(ql_int_t i, size_t len, bool is_slice);
// Both, for a length that no Python code can change meanwhile (str, bytes,
// tuple, a fixed-size device buffer).
size_t ql_get_index(const ql_obj_type_t *type, size_t len, ql_obj_t index, bool is_slice);
ql_obj_t ql_obj_id(ql_obj_t o_in);
ql_obj_t ql_obj_len(ql_obj_t o_in);
ql_obj_t ql_obj_len_maybe(ql_obj_t o_in);
ql_obj_t ql_obj_subscr(ql_obj_t base, ql_obj_t index, ql_obj_t val);
ql_obj_t ql_obj_generic_subscript_getiter(ql_obj_t obj, ql_obj_iter_buf_t *iter_buf);
bool ql_get_buffer(ql_obj_t obj, ql_buffer_info_t *bufinfo, ql_uint_t flags);
void ql_get_buffer_raise(ql_obj_t obj, ql_buffer_info_t *bufinfo, ql_uint_t flags);

void *ql_obj_malloc_helper(size_t num_bytes, const ql_obj_type_t *type);
void *ql_obj_malloc_with_finaliser_helper(size_t num_bytes, const ql_obj_type_t *type);
// Allocates a zeroed object of the record type T (plus `extra` bytes of
// variable part) and stores its type pointer.
template <class T>
T *ql_obj_malloc(const ql_obj_type_t *type, size_t extra = 0) {
    return static_cast<T *>(ql_obj_malloc_helper(sizeof(T) + extra, type));
}
template <class T>
T *ql_obj_malloc_with_finaliser(const ql_obj_type_t *type, size_t extra = 0) {
    return static_cast<T *>(ql_obj_malloc_with_finaliser_helper(sizeof(T) + extra, type));
}

inline ql_int_t ql_small_int_modulo(ql_int_t dividend, ql_int_t divisor) {
    ql_int_t r = dividend % divisor;
    if ((r < 0 && divisor > 0) || (r > 0 && divisor < 0)) {
        r += divisor;
    }
    return r;
}
inline ql_int_t ql_small_int_floor_divide(ql_int_t num, ql_int_t denom) {
    if (num >= 0 && denom < 0) {
        num += -denom - 1;
    } else if (num < 0 && denom >= 0) {
        num += -denom + 1;
    }
    return num / denom;
}

ql_obj_t ql_identity(ql_obj_t self);

// --- hash maps and sets -----------------------------------------------------

struct ql_map_elem_t {
    ql_obj_t key;
    ql_obj_t value;
};
typedef ql_map_elem_t ql_rom_map_elem_t;

// One associative table: open addressing with linear probing, an ordered
// mode (entries packed in insertion order), and a fixed mode over constant
// tables.  is_class_dict marks the table of a class's dict: a change of the
// keys it holds, or of where they stand, empties the attribute lookup cache.
struct ql_map_t {
    ql_uint_t all_keys_are_qstrs : 1;
    ql_uint_t is_fixed : 1;
    ql_uint_t is_ordered : 1;
    ql_uint_t is_class_dict : 1;
    ql_uint_t used : 28;
    ql_uint_t alloc;
    ql_ptr<ql_map_elem_t> table;
};

struct ql_set_t {
    ql_uint_t alloc;
    ql_uint_t used;
    ql_ptr<ql_obj_t> table;
};

typedef enum {
    QL_MAP_LOOKUP = 0,
    QL_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    QL_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    QL_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,
} ql_map_lookup_kind_t;

QL_ALWAYSINLINE bool ql_map_slot_is_filled(const ql_map_t *map, size_t pos) {
    extern void ql_map_assert_pos(const ql_map_t *map, size_t pos);
    ql_map_assert_pos(map, pos);
    ql_obj_t key = map->table[pos].key;
    return key != QL_OBJ_NULL && key != QL_OBJ_SENTINEL;
}
QL_ALWAYSINLINE bool ql_set_slot_is_filled(const ql_set_t *set, size_t pos) {
    ql_obj_t key = set->table[pos];
    return key != QL_OBJ_NULL && key != QL_OBJ_SENTINEL;
}

size_t get_hash_alloc_greater_or_equal_to(size_t x);
void ql_map_init(ql_map_t *map, size_t n);
void ql_map_init_fixed_table(ql_map_t *map, size_t n, const ql_rom_map_elem_t *table);
void ql_map_deinit(ql_map_t *map);
void ql_map_clear(ql_map_t *map);
void ql_map_rehash(ql_map_t *map);
// ql_map_lookup for every kind; adds of small ints take ql_map_add's
// shortcut, which the call chooses when the kind is known where it is made.
ql_map_elem_t *ql_map_lookup_general(ql_map_t *map, ql_obj_t index, ql_map_lookup_kind_t lookup_kind);
ql_map_elem_t *ql_map_add(ql_map_t *map, ql_obj_t index);
inline ql_map_elem_t *ql_map_lookup(ql_map_t *map, ql_obj_t index, ql_map_lookup_kind_t lookup_kind) {
    if (lookup_kind == QL_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return ql_map_add(map, index);
    }
    return ql_map_lookup_general(map, index, lookup_kind);
}
// The same as ql_map_lookup (map, the interned string, QL_MAP_LOOKUP).
ql_map_elem_t *ql_map_lookup_qstr(ql_map_t *map, qstr attr);
// Makes the attribute lookup cache forget what it found (py/attrcache.h).
void ql_attr_cache_invalidate(void);
// Said by every change of the keys a map holds or of the slots they stand
// in (a value replaced in its slot is no such change): for a class's dict
// it makes the attribute lookup cache forget what it found.
QL_ALWAYSINLINE void ql_map_shape_changed(const ql_map_t *map) {
    if (map->is_class_dict) {
        ql_attr_cache_invalidate();
    }
}

void ql_set_init(ql_set_t *set, size_t n);
void ql_set_rehash(ql_set_t *set);
ql_obj_t ql_set_lookup(ql_set_t *set, ql_obj_t index, ql_map_lookup_kind_t lookup_kind);
ql_obj_t ql_set_remove_first(ql_set_t *set);
void ql_set_clear(ql_set_t *set);

struct ql_obj_dict_t {
    ql_obj_base_t base;
    ql_map_t map;
};

// Native exception record (Python subclasses carry it as their native
// sub-object).
struct ql_obj_tuple_t;
struct ql_obj_traceback_t {
    ql_obj_base_t base;
    uint16_t alloc;
    uint16_t len;
    ql_ptr<ql_uint_t> data;
};
struct ql_obj_exception_t {
    ql_obj_base_t base;
    ql_ptr<ql_obj_tuple_t> args;
    ql_ptr<ql_obj_traceback_t> traceback;
    ql_obj_t cause;
    ql_obj_t context;
    bool suppress_context;
    bool marked;
};

// Complex numbers keep their two parts in single precision.
void ql_obj_complex_get(ql_obj_t self_in, ql_float_t *real, ql_float_t *imag);
ql_obj_t ql_obj_new_complex(ql_float_t real, ql_float_t imag);

// Polymorphic iterators: the next function travels in the object.
struct ql_obj_polymorph_iter_t {
    ql_obj_base_t base;
    ql_code_ref<ql_fun_1_t> iternext;
};

// Raw code: the compiled form of one function, class body or module body (a
// bytecode blob and the table of the functions defined inside it), and the
// making of function objects from it.
#pragma once
#include "py/bc.h"
#include "py/obj.h"

typedef enum {
    QL_CODE_UNUSED = 0,
    QL_CODE_RESERVED = 1,
    QL_CODE_BYTECODE = 2,
    QL_CODE_NATIVE_PY = 3,
    QL_CODE_NATIVE_VIPER = 4,
    QL_CODE_NATIVE_ASM = 5,
} ql_raw_code_kind_t;

struct ql_raw_code_t {
    uint16_t proto_fun_indicator;  // always 0
    uint8_t kind;                  // QL_CODE_RESERVED until the blob is attached
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    ql_ptr<const uint8_t> fun_data;
    ql_ptr<const ql_ptr<const ql_raw_code_t>> children;
};
static_assert(sizeof(ql_raw_code_t) == 12);

// A module compiled or loaded: its context (module object and tables) and
// its top-level code.
struct ql_compiled_module_t {
    ql_ptr<ql_module_context_t> context;
    ql_ptr<const ql_raw_code_t> rc;
};

// A zeroed record on the collected heap, kind QL_CODE_RESERVED.
ql_raw_code_t *ql_emit_glue_new_raw_code(void);
// Attaches the blob and the child table; the generator and async bits come
// from the scope flags.
void ql_emit_glue_assign_bytecode(ql_raw_code_t *rc, const uint8_t *code, const ql_ptr<const ql_raw_code_t> *children,
                                  unsigned scope_flags);

// A function object from raw code.  def_args is null or two words: a tuple
// of positional defaults or null, a dict of keyword-only defaults or null.
ql_obj_t ql_make_function_from_proto_fun(const ql_raw_code_t *rc, const ql_module_context_t *context,
                                         const ql_obj_t *def_args);
// A closure: bits 0-7 of n_closed_over count the cells in args; bit 8 says
// that args begins with the two default words.
ql_obj_t ql_make_closure_from_proto_fun(const ql_raw_code_t *rc, const ql_module_context_t *context,
                                        size_t n_closed_over, const ql_obj_t *args);

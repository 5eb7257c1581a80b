// Fuzz target: arbitrary bytes through the lexer, the parser and the
// compiler (nothing is run).
//
// The first byte picks what is done: a module, a REPL line (compiled in REPL
// mode) or an expression compiled, or the lexer alone run to the end of the
// input.  Each input gets a fresh interpreter heap.
// Faults in the input must end in one of the exceptions that bad source,
// code too large or too deep, or an exhausted heap raise; any other
// exception, a crash or a failed assertion of the compiler or the emitter
// (their invariants: balanced stack, labels, exception levels) is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "shared/runtime/lowmem.h"
#include "tools/bk-core/core_host.h"

// Small enough that deep nesting and large code run into their limits
// quickly.
static constexpr size_t kPortHeap = 1024 * 1024;
static constexpr size_t kHeap = 64 * 1024;
static constexpr size_t kPystack = 4096;

static bool expected_exception(ql_obj_t exc) {
    static const ql_obj_type_t *const allowed[] = {
        &ql_type_SyntaxError,          // bad source (IndentationError is one)
        &ql_type_MemoryError,          // the heap ran out
        &ql_type_NotImplementedError,  // a \N{...} escape
        &ql_type_RuntimeError,         // nesting too deep, a name too long, a jump too far
    };
    for (const ql_obj_type_t *type : allowed) {
        if (ql_obj_exception_match(exc, type)) {
            return true;
        }
    }
    return false;
}

// The first byte picks the front end's mode; the rest is the source text.
static void compile_input(const uint8_t *data, size_t size) {
    uint8_t mode = size > 0 ? data[0] % 4 : 0;
    const char *src = reinterpret_cast<const char *>(data + (size > 0 ? 1 : 0));
    size_t len = size > 0 ? size - 1 : 0;
    static const ql_parse_input_kind_t kinds[] = {QL_PARSE_FILE_INPUT, QL_PARSE_SINGLE_INPUT, QL_PARSE_EVAL_INPUT};
    qstr name = qstr_from_str("<fuzz>");
    ql_lexer_t *lex = ql_lexer_new_from_str_len(name, src, len, 0);
    if (mode == 3) {
        while (lex->tok_kind != QL_TOKEN_END) {
            ql_lexer_to_next(lex);
        }
        ql_lexer_free(lex);
    } else {
        ql_parse_tree_t tree = ql_parse(lex, kinds[mode]);
        ql_compiled_module_t cm;
        ql_compile_to_raw_code(&tree, name, kinds[mode] == QL_PARSE_SINGLE_INPUT, &cm);
    }
}

static void run_input(const uint8_t *data, size_t size) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        compile_input(data, size);
        nlr_pop();
    } else if (!expected_exception(nlr.ret_val)) {
        fprintf(stderr, "unexpected exception from the front end or the compiler:\n");
        ql_obj_print_exception(&ql_plat_print, nlr.ret_val);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    core_host_start(kPortHeap, kHeap, kPystack);
    run_input(data, size);
    core_host_stop();
    return 0;
}

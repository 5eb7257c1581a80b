// Building code objects for the interpreter's tests by driving the emitter
// directly, as the compiler will: four passes per scope, pass 4 repeated
// until the sizes settle.
#pragma once
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/emitbc.h"
#include "py/emitglue.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "tests/core/core_fixture.h"

// The kinds of block ql_emit_bc_setup_block opens.
enum { BLOCK_WITH = 0, BLOCK_EXCEPT = 1, BLOCK_FINALLY = 2 };

inline qstr q(const char *s) {
    return qstr_from_str(s);
}

// One module being assembled: its shared tables and the emitter.
struct TestModule {
    ql_emit_common_t common;
    emit_t *emit;
    ql_module_context_t *context;
};

void test_module_init(TestModule *m);
// The context's tables from what the scopes used so far.
void test_module_finish(TestModule *m);

// A scope with the given counts; params names the parameters in local
// order, cells the locals that are cells.
scope_t *test_scope(qstr name, uint16_t num_locals, uint16_t n_pos, uint16_t n_kwonly = 0, uint16_t n_def = 0,
                    uint16_t flags = 0, uint16_t exc_stack = 0, const std::vector<qstr> &params = {},
                    const std::vector<uint16_t> &cells = {});

// Runs the passes of one scope; body emits every operation including the
// final return.  n_children is the number of make-function operations.
template <class F>
const ql_raw_code_t *emit_scope(TestModule *m, scope_t *scope, size_t n_children, F body) {
    m->common.children =
        n_children ? m_new<ql_ptr<const ql_raw_code_t>>(n_children) : nullptr;
    for (int pass = QL_PASS_SCOPE; pass <= QL_PASS_EMIT; ++pass) {
        do {
            m->common.pass = (uint8_t)pass;
            m->common.ct_cur_child = 0;
            ql_emit_bc_start_pass(m->emit, (pass_kind_t)pass, scope);
            body(m->emit);
        } while (!ql_emit_bc_end_pass(m->emit));
    }
    return scope->raw_code;
}

// The blob of raw code and its length (prelude and opcodes).
size_t code_length(const emit_t *emit);
std::vector<uint8_t> opcode_bytes(const ql_raw_code_t *rc, const emit_t *emit);

// Calls a function made from rc with positional arguments.
ql_obj_t call_code(TestModule *m, const ql_raw_code_t *rc, const std::vector<ql_obj_t> &args = {});
ql_obj_t make_fun(TestModule *m, const ql_raw_code_t *rc);
// The same, failing the test with the exception's text when one escapes.
ql_obj_t run_code(TestModule *m, const ql_raw_code_t *rc, const std::vector<ql_obj_t> &args = {});

// Text of an exception's type and message ("Type: message").
std::string exc_summary(ql_obj_t exc);
// Number of traceback entries of an exception.
size_t traceback_len(ql_obj_t exc);

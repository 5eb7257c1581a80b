// Fuzz target of the console's line editor: any byte stream is typed into
// it as the friendly REPL does (a fresh line after each result, continuation
// lines while the statement needs them).  Editing may raise MemoryError,
// never crash or touch memory outside the line.
#include <cstdint>

#include "py/nlr.h"
#include "py/repl.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "shared/runtime/lowmem.h"
#include "tools/bk-core/core_host.h"

static constexpr size_t kStack = 1024 * 1024;

// The editor's echo goes nowhere; what it writes is not checked here.
void ql_hal_stdout_tx_strn(const char *, size_t) {}
void ql_hal_stdout_tx_str(const char *) {}
// No console receive path here to take an interrupt character.
void ql_hal_set_interrupt_char(int) {}

struct input_t {
    const uint8_t *data;
    size_t size;
};

static void type_bytes(const input_t *in) {
    vstr_t line;
    vstr_init(&line, 32);
    readline_init(&line, ">>> ");
    for (size_t i = 0; i < in->size; i++) {
        int r = readline_process_char(in->data[i]);
        if (r < 0) {
            continue;
        }
        if (r == 0 && line.len > 0 && ql_repl_continue_with_input(line.buf, line.len)) {
            vstr_add_byte(&line, '\n');
            readline_init(&line, "... ");
        } else {
            vstr_reset(&line);
            readline_init(&line, ">>> ");
        }
    }
}

static int one_input(void *arg) {
    core_host_start(256 * 1024, 64 * 1024, 8 * 1024);
    ql_stack_set_limit(kStack / 2);
    readline_init0();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        type_bytes(static_cast<const input_t *>(arg));
        nlr_pop();
    }
    core_host_stop();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    input_t in = {data, size};
    lowmem_run_on_low_stack(one_input, &in, kStack);
    return 0;
}

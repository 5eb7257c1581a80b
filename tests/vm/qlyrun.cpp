// Runs one precompiled .qly module, as the board runs a program: the module
// body runs in a fresh globals dict; then the value bound to `result` is
// printed, or the traceback of the exception that escaped (exit status 1).
// SIGINT raises KeyboardInterrupt in the running code.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "py/nlr.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared/runtime/lowmem.h"
#include "tests/vm/qly_module.h"
#include "tools/bk-core/core_host.h"

static std::vector<uint8_t> g_file;

static void on_sigint(int) {
    ql_sched_keyboard_interrupt();
}

static void stdout_strn(void *, const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}

static int run_module(void) {
    ql_print_t out = {nullptr, stdout_strn};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_dict_t *globals;
        ql_obj_t fun = qly_module_function(g_file.data(), g_file.size(), &globals);
        printf("running\n");
        fflush(stdout);
        ql_call_function_n_kw(fun, 0, 0, nullptr);
        ql_map_elem_t *result = ql_map_lookup(&globals->map, QL_OBJ_NEW_QSTR(qstr_from_str("result")), QL_MAP_LOOKUP);
        if (result != nullptr) {
            ql_printf(&out, "result = ");
            ql_obj_print_helper(&out, result->value, PRINT_REPR);
            ql_printf(&out, "\n");
        }
        nlr_pop();
        fflush(stdout);
        return 0;
    }
    ql_obj_print_exception(&out, nlr.ret_val);
    fflush(stdout);
    return 1;
}

static int run(void *) {
    core_host_start(1024 * 1024, 256 * 1024, 16 * 1024);
    int status = run_module();
    core_host_stop();
    return status;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: qlyrun FILE.qly\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (f == nullptr) {
        perror(argv[1]);
        return 2;
    }
    int c;
    while ((c = fgetc(f)) != EOF) {
        g_file.push_back((uint8_t)c);
    }
    fclose(f);
    signal(SIGINT, on_sigint);
    return lowmem_run_on_low_stack(run, nullptr, 8 * 1024 * 1024);
}

// The core runner: the interpreter alone, without supervisor or board, for
// tests and benchmarks.
//
//   bk-core [--heap SIZE] FILE.py [ARG ...]   runs a file
//   bk-core [--heap SIZE] -c CODE [ARG ...]   runs a string
//
// --heap sets the port heap, which holds the collected heap and the frame
// stack: SIZE bytes, with an optional K (KiB) or M (MiB) suffix; the default
// is the board's 1 MiB.  Benchmarks that build large data ask for more.
//
// Output goes to standard output with plain line feeds.  An uncaught
// exception prints its traceback there and the exit status is 1 (SystemExit
// gives its code instead); Ctrl-C raises KeyboardInterrupt.  Imports search
// the current directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/modulehooks.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/qlprint.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "shared-bindings/atexit/__init__.h"
#include "shared/runtime/lowmem.h"
#include "tools/bk-core/core_host.h"

namespace {

// The port heap is the board's unless --heap asks otherwise; the collected
// heap starts small and grows into it as the board's does.  The bounds keep
// room for the first heap area and the frame stack below, and leave the low
// memory region (at least 256 MiB) room for the machine stack above.
constexpr size_t kPortHeapDefault = 1024 * 1024;
constexpr size_t kPortHeapMin = 256 * 1024;
constexpr size_t kPortHeapMax = 128 * 1024 * 1024;
constexpr size_t kHeapStart = 64 * 1024;
constexpr size_t kPystack = 64 * 1024;
// The interpreter's machine stack; the depth check keeps the board's margin
// (core_host_start).
constexpr size_t kMachineStack = 8 * 1024 * 1024;

struct run_args_t {
    size_t port_heap;  // bytes
    const char *file;  // the program file, or null with code
    const char *code;  // the program text for -c
    int argc;          // sys.argv: the file (or "-c") and what follows
    char **argv;
};

void set_sys_argv(const run_args_t *args) {
    ql_obj_t argv = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_sys_argv_obj));
    for (int i = 0; i < args->argc; i++) {
        ql_obj_list_append(argv, ql_obj_new_str(args->argv[i], strlen(args->argv[i])));
    }
}

void execute(const run_args_t *args) {
    ql_lexer_t *lex;
    if (args->file != nullptr) {
        lex = ql_lexer_new_from_file(qstr_from_str(args->file));
    } else {
        lex = ql_lexer_new_from_str_len(qstr_from_str("<string>"), args->code, strlen(args->code), 0);
    }
    qstr source_name = lex->source_name;
    ql_parse_tree_t tree = ql_parse(lex, QL_PARSE_FILE_INPUT);
    ql_obj_t module_fun = ql_compile(&tree, source_name, false);
    ql_call_function_0(module_fun);
}

// The exit status for an exception that reached the top.
int report_exception(ql_obj_t exc) {
    if (ql_obj_exception_match(exc, &ql_type_SystemExit)) {
        ql_obj_t code = ql_obj_exception_get_value(exc);
        if (code == ql_const_none) {
            return 0;
        }
        if (ql_obj_is_small_int(code)) {
            return QL_OBJ_SMALL_INT_VALUE(code) & 0xff;
        }
        ql_obj_print_final_exit_value(&ql_sys_stdout_print, code);
        return 1;
    }
    ql_obj_print_final_exception(&ql_sys_stdout_print, exc);
    return 1;
}

int run(void *arg) {
    const run_args_t *args = static_cast<const run_args_t *>(arg);
    core_host_start(args->port_heap, kHeapStart, kPystack);
    core_host_catch_sigint();

    int status = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        set_sys_argv(args);
        execute(args);
        nlr_pop();
    } else {
        status = report_exception(nlr.ret_val);
    }
    // The end of a run, as on the board: the exit callbacks, newest first,
    // then the modules' clean-up.
    shared_module_atexit_execute(nullptr);
    ql_module_hooks_cleanup();
    fflush(stdout);
    core_host_stop();
    return status;
}

int usage(void) {
    fprintf(stderr, "usage: bk-core [--heap SIZE] FILE.py [ARG ...]\n"
                    "       bk-core [--heap SIZE] -c CODE [ARG ...]\n");
    return 2;
}

// Reads a heap size: decimal bytes with an optional K or M suffix, within the
// bounds.  False for anything else.
bool parse_heap_size(const char *text, size_t *size) {
    size_t value = 0;
    const char *p = text;
    if (*p < '0' || *p > '9') {
        return false;
    }
    // Stopping at the bound keeps the digits from overflowing.
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (size_t)(*p - '0');
        if (value > kPortHeapMax) {
            return false;
        }
    }
    if (*p == 'K' || *p == 'k') {
        value *= 1024;
        p++;
    } else if (*p == 'M' || *p == 'm') {
        value *= 1024 * 1024;
        p++;
    }
    if (*p != '\0' || value < kPortHeapMin || value > kPortHeapMax) {
        return false;
    }
    *size = value;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    run_args_t args = {};
    args.port_heap = kPortHeapDefault;
    // Options come before the program; what follows it is the program's.
    if (argc >= 2 && strcmp(argv[1], "--heap") == 0) {
        if (argc < 3) {
            return usage();
        }
        if (!parse_heap_size(argv[2], &args.port_heap)) {
            fprintf(stderr, "bk-core: bad heap size '%s': give bytes, with an optional K or M suffix, "
                            "from %zuK to %zuM\n", argv[2], kPortHeapMin / 1024, kPortHeapMax / (1024 * 1024));
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 2) {
        return usage();
    }
    if (strcmp(argv[1], "-c") == 0) {
        if (argc < 3) {
            return usage();
        }
        args.code = argv[2];
        // sys.argv is ["-c", ARG ...], as the reference interpreter has it.
        args.argc = argc - 2;
        args.argv = argv + 2;
        args.argv[0] = argv[1];
    } else {
        args.file = argv[1];
        FILE *f = fopen(args.file, "rb");
        if (f == nullptr) {
            fprintf(stderr, "bk-core: can't open file '%s'\n", args.file);
            return 2;
        }
        fclose(f);
        args.argc = argc - 1;
        args.argv = argv + 1;
    }
    return lowmem_run_on_low_stack(run, &args, kMachineStack);
}

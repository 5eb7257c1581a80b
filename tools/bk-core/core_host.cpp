// The host's port heap, collection driver and interpreter life, for the
// core runner and the core's tests (the rest of the host's side of
// py/port.h is in host_hooks.cpp, host_console.cpp and host_files.cpp).
#include "tools/bk-core/core_host.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/modulehooks.h"
#include "py/nlr.h"
#include "py/port.h"
#include "py/objexcept.h"
#include "py/qlprint.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "lib/tlsf/tlsf.h"
#include "shared/runtime/lowmem.h"

namespace {
// Stack kept free below the depth check's limit.  The sanitizer build's
// frames are several times larger, and so is what raising the recursion
// error itself takes: its margin is scaled alike.
#ifdef BK_SANITIZE
constexpr size_t kStackMargin = 64 * 1024;
#else
constexpr size_t kStackMargin = 8192;
#endif

// The port heap: one pool in the low memory region under the two-level
// segregated-fit allocator, as on the board.
void *port_heap_memory;
size_t port_heap_memory_size;
tlsf_t port_heap;
size_t port_heap_used;
void *first_area;
void *pystack_area;

void largest_free_walker(void *, size_t size, int used, void *user) {
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
}
} // namespace

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    void *p = tlsf_malloc(port_heap, size);
    if (p != nullptr) {
        port_heap_used += tlsf_block_size(p);
    }
    return p;
}

void port_free(void *ptr) {
    if (ptr != nullptr) {
        port_heap_used -= tlsf_block_size(ptr);
        tlsf_free(port_heap, ptr);
    }
}

size_t port_heap_get_largest_free_size(void) {
    size_t largest = 0;
    tlsf_walk_pool(tlsf_get_pool(port_heap), largest_free_walker, &largest);
    return tlsf_fit_size(port_heap, largest);
}

size_t gc_get_max_new_split(void) {
    return port_heap_get_largest_free_size();
}

size_t core_host_port_heap_used(void) {
    return port_heap_used;
}

void nlr_jump_fail(ql_obj_t val) {
    fprintf(stderr, "fatal: uncaught exception with no handler\n");
    ql_obj_print_exception(&ql_plat_print, val);
    abort();
}

// The roots of the linked modules (the atexit module's exit callbacks) come
// through their collector hooks.
void gc_collect(void) {
    gc_collect_start();
    ql_module_hooks_gc();
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}

// --- Ctrl-C ------------------------------------------------------------------------

static void sigint_handler(int) {
    ql_sched_keyboard_interrupt();
}

// System calls the signal interrupts are restarted: a write to a full pipe
// that failed with EINTR would lose the buffered output.  The console read
// polls in short steps, and a poll is never restarted.
void core_host_catch_sigint(void) {
    struct sigaction sa = {};
    sa.sa_handler = sigint_handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

// --- interpreter life -----------------------------------------------------------------

void ql_init(void);

void core_host_start(size_t port_heap_size, size_t heap_size, size_t pystack_size) {
    if (port_heap_memory_size != port_heap_size) {
        lowmem_free(port_heap_memory, port_heap_memory_size);
        port_heap_memory = lowmem_alloc(port_heap_size);
        port_heap_memory_size = port_heap_size;
    }
    port_heap = tlsf_create_with_pool(port_heap_memory, port_heap_size);
    port_heap_used = 0;
    // The whole thread stack is the interpreter's: the collector scans up to
    // its high end, and the depth check leaves the board's margin at its low
    // end for raising the recursion error and handling it.
    char *stack_low;
    size_t stack_size;
    lowmem_current_stack(&stack_low, &stack_size);
    ql_stack_set_top(stack_low + stack_size);
    ql_stack_set_limit((ql_uint_t)(stack_size - kStackMargin));
    pystack_area = port_malloc(pystack_size, false);
    ql_pystack_init(pystack_area, (uint8_t *)pystack_area + pystack_size);
    first_area = port_malloc(heap_size, false);
    if (pystack_area == nullptr || first_area == nullptr) {
        fprintf(stderr, "fatal: port heap too small\n");
        abort();
    }
    gc_init(first_area, (uint8_t *)first_area + heap_size);
    ql_init();
}

void core_host_stop(void) {
    gc_deinit();
    qstr_reset();
    port_free(first_area);
    port_free(pystack_area);
    ql_pystack_init(nullptr, nullptr);
}

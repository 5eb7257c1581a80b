// The host implementation of what the core asks of a port and a supervisor
// (py/port.h), in its simplest form, shared by the core runner and the
// core's tests: a port heap over the low memory region, console output on
// standard output, the console streams (sys.stdin, sys.stdout, sys.stderr)
// and line input over the host's standard input, output and error, files
// relative to the current directory, the supervisor's clock on the host's
// monotonic clock and its background callbacks with no port work.
#pragma once
#include <cstddef>

// Sets up the port heap (`port_heap_size` bytes), then an interpreter whose
// collected heap starts at `heap_size` bytes and whose frame stack has
// `pystack_size` bytes.  Must run on a low stack (lowmem_run_on_low_stack);
// the whole of that thread's stack is the interpreter's, less the margin the
// depth check keeps free.
void core_host_start(size_t port_heap_size, size_t heap_size, size_t pystack_size);
// Sweeps the heap (running finalisers) and returns its memory.
void core_host_stop(void);
// Bytes of port heap in use.
size_t core_host_port_heap_used(void);
// Ctrl-C (SIGINT) makes a KeyboardInterrupt pending in the interpreter.
void core_host_catch_sigint(void);

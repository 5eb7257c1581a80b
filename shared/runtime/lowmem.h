// The low memory region: where every heap and every interpreter stack lives.
#pragma once
#include <cstddef>

// Objects are referred to by 32-bit handles, so everything a handle can point
// at (the port heap with the collected heap and frame stack inside it, and the
// stack of every thread that runs interpreter code, since iterator buffers
// live there) must lie below 1 GiB.  The region is mapped once, at a fixed
// address, on first use; failing to get it ends the process with a message.

// Takes a page-aligned, zeroed block of at least `size` bytes from the region.
// Never returns null.
void *lowmem_alloc(size_t size);
// Gives a block back; the next lowmem_alloc of the same rounded size reuses it.
void lowmem_free(void *ptr, size_t size);
// Start and end of the whole region (for assertions and tests).
void lowmem_bounds(void **start, void **end);

// Runs fn(arg) on a fresh thread whose stack (`stack_size` bytes) lies in the
// low region, and waits for it; answers fn's result.  Tools and tests that
// run the interpreter outside the simulated board use it.
int lowmem_run_on_low_stack(int (*fn)(void *), void *arg, size_t stack_size);
// The calling thread's whole stack: its lowest address and its size.  The
// interpreter's stack top is the stack's high end, not a local variable of
// some frame: a compiler may place the locals of that frame, and of frames
// inlined into it, above such a variable, and the collector would miss them.
void lowmem_current_stack(char **low, size_t *size);

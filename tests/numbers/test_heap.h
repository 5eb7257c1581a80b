// A stand-in for the collected heap, for unit tests of code that only needs
// the m_malloc family: blocks come from the low memory region (so 32-bit
// references work), are zeroed, and are counted so that tests can check
// that temporaries are released.  Freed blocks are poisoned in sanitizer
// builds.
#pragma once
#include <cstddef>

// Bytes in blocks not yet freed.
size_t test_heap_live_bytes(void);

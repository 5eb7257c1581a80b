// The port heap's blocks: memory outside the collected heap (further heap
// areas, the frame stack, the supervisor's own records).  Declared once for
// the core (py/port.h) and the supervisor (supervisor/port.h); the board's
// port and the host services implement it.
#pragma once
#include <cstddef>

// Null when no block is free.  dma_capable asks for memory a device can
// reach; the simulated board accepts it and it has no effect.
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);

// The ssl module's reset between program runs.
#pragma once

// Drops the certificate bundle's index, which lives on the collected heap.
void ssl_reset(void);

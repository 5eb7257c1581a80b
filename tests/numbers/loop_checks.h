// The loop check of the number tests: the arithmetic checks for Ctrl-C in
// its long loops; the tests count the checks.
#pragma once
#include <cstddef>

// How often the arithmetic's loops checked.
size_t loop_checks(void);

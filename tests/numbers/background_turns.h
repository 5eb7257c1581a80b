// The background hook of the number tests: the arithmetic gives background
// work a turn in its long loops; the tests count the turns.
#pragma once
#include <cstddef>

// How often the arithmetic asked background work to run.
size_t background_turns(void);

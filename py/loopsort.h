// A stable sort of native values (numbers, indices, code points) whose
// count a program chooses, with turns of the native loop between its
// steps: blocks sorted alone, then merged in pairs of doubling width.
// A turn never comes inside a library sort or merge, whose temporary
// buffer a jump out of it would leave allocated.
#pragma once
#include <algorithm>
#include <cstddef>

#include "py/loopcheck.h"

template <class T, class Less>
void ql_stable_sort_turns(T *first, size_t n, Less less) {
    // About a check's worth of work a block.
    constexpr size_t kBlock = 1024;
    for (size_t lo = 0; lo < n; lo += kBlock) {
        size_t hi = std::min(n, lo + kBlock);
        std::stable_sort(first + lo, first + hi, less);
        ql_loop_turn(4 * (hi - lo));
    }
    for (size_t width = kBlock; width < n; width *= 2) {
        for (size_t lo = 0; lo + width < n; lo += 2 * width) {
            size_t hi = std::min(n, lo + 2 * width);
            std::inplace_merge(first + lo, first + lo + width, first + hi, less);
            ql_loop_turn(hi - lo);
        }
    }
}

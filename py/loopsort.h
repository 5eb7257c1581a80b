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

// Puts the k-th smallest of n native values (k < n) at first[k], none
// larger before it and none smaller after it, with a turn after each
// partition: what a median needs, in linear time, where a sort (stable or
// not) does n log n.  A range that partitions badly again and again (an
// order made to defeat the pivots) is sorted instead, so the work stays
// n log n at worst.
template <class T, class Less>
void ql_select_turns(T *first, size_t n, size_t k, Less less) {
    constexpr size_t kSmall = 1024;
    size_t lo = 0;
    size_t hi = n;
    size_t partitions_left = 64;
    while (hi - lo > kSmall) {
        if (partitions_left-- == 0) {
            ql_stable_sort_turns(first + lo, hi - lo, less);
            return;
        }
        const T a = first[lo], b = first[lo + (hi - lo) / 2], c = first[hi - 1];
        const T pivot = less(a, b) ? (less(b, c) ? b : (less(a, c) ? c : a)) : (less(a, c) ? a : (less(b, c) ? c : b));
        T *below = std::partition(first + lo, first + hi, [&](const T &v) { return less(v, pivot); });
        T *equal = std::partition(below, first + hi, [&](const T &v) { return !less(pivot, v); });
        ql_loop_turn(2 * (hi - lo));
        const size_t below_end = (size_t)(below - first), equal_end = (size_t)(equal - first);
        if (k < below_end) {
            hi = below_end;
        } else if (k >= equal_end) {
            lo = equal_end;
        } else {
            return;
        }
    }
    std::nth_element(first + lo, first + k, first + hi, less);
}

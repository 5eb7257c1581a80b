// The checks of the port's test applications: each failed check prints its
// place and the values and counts in `failures`, which app_main turns into
// the exit status.
#pragma once
#include <cstdio>
#include <cstring>

extern int failures;

#define CHECK_EQ(got, want)                                                                            \
    do {                                                                                               \
        long long got_ = (long long)(got), want_ = (long long)(want);                                  \
        if (got_ != want_) {                                                                           \
            printf("FAIL %s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #got, got_, want_); \
            failures++;                                                                                \
        }                                                                                              \
    } while (0)

// The first bytes of `got` are the bytes listed.
#define CHECK_BYTES(got, ...)                                             \
    do {                                                                  \
        const uint8_t want_[] = {__VA_ARGS__};                            \
        if (memcmp((got), want_, sizeof(want_)) != 0) {                   \
            printf("FAIL %s:%d: %s differs\n", __FILE__, __LINE__, #got); \
            failures++;                                                   \
        }                                                                 \
    } while (0)

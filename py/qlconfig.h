// Configuration of the language core: the board's machine word and limits.
#pragma once
#include <cstddef>
#include <cstdint>

// The board is a 32-bit machine; everything Python can see of the word size
// follows it, whatever the host is.
typedef int32_t ql_int_t;
typedef uint32_t ql_uint_t;
typedef float ql_float_t;
typedef int64_t ql_longint_impl_t;

#define QL_SMALL_INT_BITS (31)
#define QL_INT_MAX ((ql_int_t)0x7fffffff)
#define QL_INT_MIN ((ql_int_t)0x80000000)
#define QL_UINT_MAX ((ql_uint_t)0xffffffff)
#define QL_BYTES_PER_OBJ_WORD (4)

// Everything a handle can point at lives below this address (see lowmem.h).
#define QL_ADDRESS_LIMIT (0x40000000u)

#define QL_ALWAYSINLINE __attribute__((always_inline)) inline
#define QL_NORETURN [[noreturn]]
#define QL_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define QL_LIKELY(x) __builtin_expect(!!(x), 1)
#define QL_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

// Byte readers: one uniform byte source for the lexer and the loader of
// precompiled modules, over memory here and over files in the filesystem.
#pragma once
#include <cstddef>
#include "py/qlconfig.h"
#include "py/qstr.h"

// What readbyte answers once the data is exhausted (and on every later call).
#define QL_READER_EOF ((ql_uint_t)(-1))

typedef ql_uint_t (*ql_reader_readbyte_t)(void *data);
typedef void (*ql_reader_close_t)(void *data);

struct ql_reader_t {
    void *data;
    ql_reader_readbyte_t readbyte;
    ql_reader_close_t close;
};

// State of a reader over a memory buffer.  free_len says what close does with
// the buffer: 0 or all bits set leave it to its owner, any other value frees it.
struct ql_reader_mem_t {
    size_t free_len;
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
};

// Fills `reader` to read the `len` bytes at `buf`.  The state lives on the
// collected heap (MemoryError when it cannot be had); close releases it.
void ql_reader_new_mem(ql_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);
ql_uint_t ql_reader_mem_readbyte(void *data);
void ql_reader_mem_close(void *data);


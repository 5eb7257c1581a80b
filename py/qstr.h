// Interned strings: one number per distinct byte string.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/qlconfig.h"
#include "py/ptr.h"

typedef ql_uint_t qstr;
typedef uint16_t qstr_short_t;
typedef uint8_t qstr_hash_t;
typedef uint8_t qstr_len_t;
typedef uint16_t qstr_offset_t;

// Numbers of the constant strings, generated from the QL_QSTR_ names used
// in the sources (tools/makeqstrdata.py).
#include "genhdr/qstrdefs.generated.h"

// One pool of consecutive numbers.  Constant pools keep their texts in a
// blob with an offset table; run-time pools keep a pointer per entry.
struct qstr_pool_t {
    ql_ptr<const qstr_pool_t> prev;
    ql_uint_t total_prev_len : 31;
    ql_uint_t is_sorted : 1;
    ql_uint_t alloc;
    ql_uint_t len;
    ql_ptr<qstr_hash_t> hashes;
    ql_ptr<qstr_len_t> lengths;
    ql_ptr<const char> blob;
    ql_ptr<const qstr_offset_t> offsets;
    ql_ptr<const char> qstrs[];
};

#define QSTR_MAX_LEN (255)

extern const qstr_pool_t ql_qstr_const_pool_static;
extern const qstr_pool_t ql_qstr_const_pool;

void qstr_init(void);
void qstr_reset(void);
qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len);
qstr qstr_find_strn(const char *str, size_t str_len); // 0 when not interned
qstr qstr_from_str(const char *str);
qstr qstr_from_strn(const char *str, size_t len);
qstr_hash_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const uint8_t *qstr_data(qstr q, size_t *len);

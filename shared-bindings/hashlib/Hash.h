// hashlib's Hash: a running SHA-1 or SHA-256 digest.  The operations work
// on a record in any storage (the web service keeps one on the stack for
// the websocket handshake); it holds nothing outside itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include <psa/crypto.h>

#include "py/obj.h"
#include "shared-bindings/util/kit.h"

struct hashlib_hash_obj_t {
    ql_obj_base_t base;
    psa_hash_operation_t hash_op;
    psa_algorithm_t hash_alg;
};

extern const ql_obj_type_t hashlib_hash_type;
BK_TYPE_OF(hashlib_hash_obj_t, hashlib_hash_type);

// Starts the algorithm named exactly "sha1" or "sha256"; false for any
// other name or when the crypto core fails.
bool common_hal_hashlib_new(hashlib_hash_obj_t *self, const char *algorithm);
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t datalen);
// 20 for SHA-1, 32 for SHA-256.
size_t common_hal_hashlib_hash_get_digest_size(hashlib_hash_obj_t *self);
// The digest of everything fed so far, into `data` when it has room for
// it; the running digest goes on.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *data, size_t datalen);

BK_CLASS_WITHOUT_DEINIT(hashlib_hash_obj_t);

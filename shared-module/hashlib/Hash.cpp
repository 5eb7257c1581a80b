// The work of hashlib over the PSA hash operations of Mbed TLS.
#include "shared-bindings/hashlib/Hash.h"

#include <cstring>

#include "py/loopcheck.h"

namespace {

struct algorithm {
    const char *name;
    psa_algorithm_t alg;
};

// Names are compared exactly, including case, so "SHA256" finds nothing.
const algorithm algorithms[] = {
    {"sha1", PSA_ALG_SHA_1},
    {"sha256", PSA_ALG_SHA_256},
};

} // namespace

// False stands alike for an unknown name, a failed library start and a failed setup. Starting the
// library again on later calls is allowed by PSA.
bool common_hal_hashlib_new(hashlib_hash_obj_t *self, const char *name) {
    for (const algorithm &a : algorithms) {
        if (strcmp(name, a.name) != 0) {
            continue;
        }
        self->hash_alg = a.alg;
        if (psa_crypto_init() != PSA_SUCCESS) {
            return false;
        }
        self->hash_op = psa_hash_operation_init();
        return psa_hash_setup(&self->hash_op, a.alg) == PSA_SUCCESS;
    }
    return false;
}

// An update of at most QL_LOOP_PIECE bytes goes in at once and avoids the cost of a clone.
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t datalen) {
    if (datalen <= QL_LOOP_PIECE) {
        psa_hash_update(&self->hash_op, data, datalen);
        return;
    }
    // A long update the program stops leaves the digest as it was before.
    psa_hash_operation_t before = psa_hash_operation_init();
    psa_hash_clone(&self->hash_op, &before);
    ql_loop_pieces_or_undo(
        datalen, [&](size_t at, size_t n) { psa_hash_update(&self->hash_op, data + at, n); },
        [&] {
            // The half-fed operation is aborted first to release its state, since a clone needs an
            // inactive target.
            psa_hash_abort(&self->hash_op);
            self->hash_op = psa_hash_operation_init();
            psa_hash_clone(&before, &self->hash_op);
            psa_hash_abort(&before);
        });
    // Releases the saved copy when the update ran to its end.
    psa_hash_abort(&before);
}

size_t common_hal_hashlib_hash_get_digest_size(hashlib_hash_obj_t *self) {
    // 20 bytes for sha1, 32 for sha256.
    return PSA_HASH_LENGTH(self->hash_alg);
}

void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *data, size_t datalen) {
    size_t size = common_hal_hashlib_hash_get_digest_size(self);
    // A buffer that is too short is left untouched, with no error reported.
    if (datalen < size) {
        return;
    }
    // Finishing a clone leaves the object's own digest running.
    psa_hash_operation_t clone = psa_hash_operation_init();
    psa_hash_clone(&self->hash_op, &clone);
    size_t length;
    // Finishing also ends the clone, so on success it needs no abort.
    psa_hash_finish(&clone, data, datalen, &length);
}

// The work of aesio.AES: the AES kit in the chosen mode.
#include "shared-bindings/aesio/AES.h"

#include <cstring>

#include "py/loopcheck.h"

// Encrypts and decrypts a buffer in place with the key, mode and chaining value kept in the
// object. Construction stores the mode and counter and then shares the rekey path, which rebuilds
// the cipher context. Successive CBC or CTR calls continue from the chaining value in that context
// until a rekey replaces it.
void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length,
                                    const uint8_t *iv, int mode, int counter) {
    self->mode = mode;
    self->counter = (uint32_t)counter;
    common_hal_aesio_aes_rekey(self, key, key_length, iv);
}

void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length, const uint8_t *iv) {
    // The old context is released before it is cleared, since clearing first would wipe what the
    // release works from. Construction comes through here too, so the context must already be fit
    // for AES_ctx_free.
    AES_ctx_free(&self->ctx);
    memset(&self->ctx, 0, sizeof(self->ctx));
    if (iv != nullptr) {
        AES_init_ctx_iv(&self->ctx, key, key_length, iv);
    } else {
        AES_init_ctx(&self->ctx, key, key_length);
    }
}

void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, int mode) {
    // The key and chaining value stay as they are; only the choice made by the next encrypt or
    // decrypt changes.
    self->mode = mode;
}

namespace {

// Runs a chained mode's pieces; a call the program stops leaves the
// chaining value (CBC's last block, CTR's counter) as it was before it.
template <typename Step>
void chained(aesio_aes_obj_t *self, size_t length, Step &&step) {
    uint8_t before[AES_BLOCKLEN];
    memcpy(before, self->ctx.Iv, sizeof(before));
    ql_loop_pieces_or_undo(length, step, [&] { memcpy(self->ctx.Iv, before, sizeof(before)); });
}

} // namespace

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t length) {
    switch (self->mode) {
    case AES_MODE_ECB:
        // ECB handles the single block at buf, does not use length, and has no chaining value to
        // restore.
        AES_ECB_encrypt(&self->ctx, buf);
        break;
    case AES_MODE_CBC:
        chained(self, length, [&](size_t at, size_t n) { AES_CBC_encrypt_buffer(&self->ctx, buf + at, n); });
        break;
    case AES_MODE_CTR:
        chained(self, length, [&](size_t at, size_t n) { AES_CTR_xcrypt_buffer(&self->ctx, buf + at, n); });
        break;
    }
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t length) {
    switch (self->mode) {
    case AES_MODE_ECB:
        AES_ECB_decrypt(&self->ctx, buf);
        break;
    case AES_MODE_CBC:
        chained(self, length, [&](size_t at, size_t n) { AES_CBC_decrypt_buffer(&self->ctx, buf + at, n); });
        break;
    case AES_MODE_CTR:
        // CTR combines the data with a keystream by XOR, which undoes itself, so decryption makes
        // the same call as encryption.
        chained(self, length, [&](size_t at, size_t n) { AES_CTR_xcrypt_buffer(&self->ctx, buf + at, n); });
        break;
    }
}

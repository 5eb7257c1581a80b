// aesio.AES: AES-128, -192 or -256 in the ECB, CBC or CTR mode.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lib/aes/aes.h"
#include "py/obj.h"
#include "shared-bindings/util/kit.h"

enum AES_MODE : int {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

struct aesio_aes_obj_t {
    ql_obj_base_t base;
    AES_ctx ctx;
    int mode;
    uint32_t counter;  // kept from the constructor; CTR counts in ctx.Iv
};

extern const ql_obj_type_t aesio_aes_type;
BK_TYPE_OF(aesio_aes_obj_t, aesio_aes_type);

void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length,
                                    const uint8_t *iv, int mode, int counter);
// New round keys for the key; the IV, or zeros when `iv` is null.
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length, const uint8_t *iv);
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, int mode);
// `length` bytes of `buf` in place, in the object's mode; the binding has
// checked the length for the mode.
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t length);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t length);

BK_CLASS_WITHOUT_DEINIT(aesio_aes_obj_t);

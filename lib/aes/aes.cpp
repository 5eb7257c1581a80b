// The AES kit over Mbed TLS's block cipher.
#include "lib/aes/aes.h"

#include <cassert>
#include <cstring>

// Keys two Mbed TLS schedules, one per direction, then runs ECB, CBC and CTR in place over the
// caller's buffer. CBC and CTR advance the shared Iv, so an unrelated message needs AES_ctx_set_iv
// first; ECB ignores it. Keying must precede every operation.
void AES_init_ctx(AES_ctx *ctx, const uint8_t *key, size_t key_len) {
    static const uint8_t zero_iv[AES_BLOCKLEN] = {};
    AES_init_ctx_iv(ctx, key, key_len, zero_iv);
}

void AES_init_ctx_iv(AES_ctx *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    assert(key_len == 16 || key_len == 24 || key_len == 32);
    mbedtls_aes_init(&ctx->enc);
    mbedtls_aes_init(&ctx->dec);
    // Mbed TLS takes the key size in bits: 32 bytes become 256.
    mbedtls_aes_setkey_enc(&ctx->enc, key, (unsigned)(key_len * 8));
    mbedtls_aes_setkey_dec(&ctx->dec, key, (unsigned)(key_len * 8));
    ctx->KeyLength = (uint8_t)key_len;
    ctx->Nk = (uint8_t)(key_len / 4);
    // A 24-byte key gives Nk 6 and so 12 rounds.
    ctx->Nr = (uint8_t)(ctx->Nk + 6);
    AES_ctx_set_iv(ctx, iv);
}

void AES_ctx_set_iv(AES_ctx *ctx, const uint8_t *iv) {
    memcpy(ctx->Iv, iv, AES_BLOCKLEN);
}

void AES_ctx_free(AES_ctx *ctx) {
    mbedtls_aes_free(&ctx->enc);
    mbedtls_aes_free(&ctx->dec);
}

void AES_ECB_encrypt(const AES_ctx *ctx, uint8_t *buf) {
    mbedtls_aes_crypt_ecb(const_cast<mbedtls_aes_context *>(&ctx->enc), MBEDTLS_AES_ENCRYPT, buf, buf);
}

void AES_ECB_decrypt(const AES_ctx *ctx, uint8_t *buf) {
    mbedtls_aes_crypt_ecb(const_cast<mbedtls_aes_context *>(&ctx->dec), MBEDTLS_AES_DECRYPT, buf, buf);
}

void AES_CBC_encrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length) {
    mbedtls_aes_crypt_cbc(&ctx->enc, MBEDTLS_AES_ENCRYPT, length, ctx->Iv, buf, buf);
}

void AES_CBC_decrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length) {
    mbedtls_aes_crypt_cbc(&ctx->dec, MBEDTLS_AES_DECRYPT, length, ctx->Iv, buf, buf);
}

// CTR XORs data with enciphered counters, so decryption also uses enc, never dec.
void AES_CTR_xcrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length) {
    // Offset 0 makes the first byte draw a new keystream block; 20 bytes advance Iv by two.
    size_t offset = 0;
    uint8_t stream_block[AES_BLOCKLEN];
    mbedtls_aes_crypt_ctr(&ctx->enc, length, &offset, ctx->Iv, stream_block, buf, buf);
}

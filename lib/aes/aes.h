// The AES kit behind aesio: a context with the round keys and the 16-byte
// chaining value or counter block, and the ECB, CBC and CTR operations of
// FIPS-197 and NIST SP 800-38A.  The block cipher is Mbed TLS's.
#pragma once
#include <cstddef>
#include <cstdint>

#include <mbedtls/aes.h>

#define AES_BLOCKLEN 16

struct AES_ctx {
    mbedtls_aes_context enc;  // round keys for enciphering
    mbedtls_aes_context dec;  // and for deciphering
    uint8_t Iv[AES_BLOCKLEN];  // CBC chaining value, or CTR counter block
    uint8_t KeyLength;         // bytes: 16, 24 or 32
    uint8_t Nr;                // rounds: 10, 12 or 14
    uint8_t Nk;                // key words: 4, 6 or 8
};

// Keys the context (key_len 16, 24 or 32) with a zero IV.
void AES_init_ctx(AES_ctx *ctx, const uint8_t *key, size_t key_len);
void AES_init_ctx_iv(AES_ctx *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv);
void AES_ctx_set_iv(AES_ctx *ctx, const uint8_t *iv);
// Frees the key schedules.
void AES_ctx_free(AES_ctx *ctx);

// One 16-byte block in place.
void AES_ECB_encrypt(const AES_ctx *ctx, uint8_t *buf);
void AES_ECB_decrypt(const AES_ctx *ctx, uint8_t *buf);
// Whole blocks in place; Iv holds the last ciphertext block afterwards, so
// consecutive calls continue one chain.
void AES_CBC_encrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length);
void AES_CBC_decrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length);
// Any length in place (encryption and decryption alike): each keystream
// block enciphers Iv, which then counts up as a 128-bit big-endian number.
// Every call starts a fresh keystream block; what a call leaves of a block
// is dropped.
void AES_CTR_xcrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length);

// The built-in root-certificate bundle and its verification callback.
//
// The bundle keeps only each root's public key, indexed by the first 8
// bytes of the SHA-256 of its subject name (tools/gen_crt_bundle.py makes
// it).  A TLS client verifies the server's chain against an empty CA list;
// the callback then trusts a chain whose top certificate is a bundle root
// (same subject hash and key) or is signed by one.  The index lives on the
// collected heap: ssl_reset drops it at each clean-up and the next client
// rebuilds it.
#pragma once
#include <cstddef>
#include <cstdint>

#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

// Builds the index if needed, then makes `conf` (may be null) verify
// through the bundle.  0, or the error of crt_bundle_init.
int crt_bundle_attach(mbedtls_ssl_config *conf);
// Frees the index; with a configuration, also removes the callback.
int crt_bundle_detach(mbedtls_ssl_config *conf);
// Indexes a blob: 0, -22 (invalid, with a message), -7 (over 200 entries)
// or -12 (no memory, with a message).
int crt_bundle_init(const uint8_t *blob, size_t size);
// The first entry whose hash matches the SHA-256 of the DER name (left in
// `digest`), or -1.
int crt_bundle_find(const uint8_t *name, size_t name_len, uint8_t digest[32]);
// 0 when the child's signature verifies with the DER public key.
int crt_check_signature(mbedtls_x509_crt *child, const uint8_t *key, size_t key_len);
int crt_verify_callback(void *ctx, mbedtls_x509_crt *crt, int depth, uint32_t *flags);
// Replaces the built-in blob (the simulator's test option); the data must
// stay in place.
void crt_bundle_set_blob(const uint8_t *blob, size_t size);

// ssl.SSLContext: trust settings and the program's own certificate and key,
// from which stream sockets are wrapped into TLS sockets.
#pragma once
#include <cstddef>
#include <cstdint>

#include <mbedtls/ssl.h>

#include "py/obj.h"
#include "shared-bindings/util/kit.h"

struct ssl_sslsocket_obj_t;

struct ssl_sslcontext_obj_t {
    ql_obj_base_t base;
    bool check_name;
    bool use_global_ca_store;
    ql_obj_t cacert;        // the str of the CA data, or null
    size_t cacert_bytes;    // its length with the terminator; 0: none
    int (*crt_bundle_attach)(mbedtls_ssl_config *conf);  // null once own CA data is loaded
    ql_obj_t cert_buf;      // the certificate file's bytes, or null
    ql_obj_t key_buf;       // the key file's bytes, or null
};

extern const ql_obj_type_t ssl_sslcontext_type;
BK_TYPE_OF(ssl_sslcontext_obj_t, ssl_sslcontext_type);

void common_hal_ssl_sslcontext_construct(ssl_sslcontext_obj_t *self);
// CA data as PEM text (a str); the bundle is no longer consulted.
void common_hal_ssl_sslcontext_load_verify_locations(ssl_sslcontext_obj_t *self, ql_obj_t cadata);
void common_hal_ssl_sslcontext_set_default_verify_paths(ssl_sslcontext_obj_t *self);
bool common_hal_ssl_sslcontext_get_check_hostname(ssl_sslcontext_obj_t *self);
void common_hal_ssl_sslcontext_set_check_hostname(ssl_sslcontext_obj_t *self, bool value);
// The file contents (objects with a buffer) of the certificate and key.
void common_hal_ssl_sslcontext_load_cert_chain(ssl_sslcontext_obj_t *self, ql_obj_t cert_buf, ql_obj_t key_buf);
ssl_sslsocket_obj_t *common_hal_ssl_sslcontext_wrap_socket(ssl_sslcontext_obj_t *self, ql_obj_t socket,
                                                           bool server_side, const char *server_hostname);

BK_CLASS_WITHOUT_DEINIT(ssl_sslcontext_obj_t);

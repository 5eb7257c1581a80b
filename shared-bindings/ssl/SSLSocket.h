// ssl.SSLSocket: TLS 1.2 over a wrapped stream socket, whose Python methods
// it calls by name.
#pragma once
#include <cstddef>
#include <cstdint>

#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include "py/obj.h"
#include "shared-bindings/util/kit.h"

struct ssl_sslcontext_obj_t;

struct ssl_sslsocket_obj_t {
    ql_obj_base_t base;
    ql_obj_t sock_obj;
    ql_ptr<ssl_sslcontext_obj_t> ssl_context;
    int poll_mask;  // what the library waits for on the wrapped socket: 0, 1 (read) or 4 (write)
    ql_obj_t held_exception;  // raised by the wrapped socket inside the library, raised again after it
    bool closed;
    // A library step is under way: it calls the wrapped socket's Python
    // methods, whose code may close this socket; the library state is then
    // freed when the step is over, not under it.
    bool in_library;
    // Host memory of the TLS library; freed by close and the finaliser.
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config conf;
    mbedtls_x509_crt cacert;
    mbedtls_x509_crt cert;
    mbedtls_pk_context pkey;
};

extern const ql_obj_type_t ssl_sslsocket_type;
BK_TYPE_OF(ssl_sslsocket_obj_t, ssl_sslsocket_type);

// Runs the handshake after the wrapped socket connected.
void common_hal_ssl_sslsocket_connect(ssl_sslsocket_obj_t *self, ql_obj_t addr);
// Accepts on the wrapped socket and hands back (TLS socket, peer address).
ql_obj_t common_hal_ssl_sslsocket_accept(ssl_sslsocket_obj_t *self);
ql_uint_t common_hal_ssl_sslsocket_recv_into(ssl_sslsocket_obj_t *self, uint8_t *buf, size_t len);
ql_uint_t common_hal_ssl_sslsocket_send(ssl_sslsocket_obj_t *self, const uint8_t *buf, size_t len);
bool common_hal_ssl_sslsocket_get_closed(ssl_sslsocket_obj_t *self);
bool common_hal_ssl_sslsocket_readable(ssl_sslsocket_obj_t *self);
bool common_hal_ssl_sslsocket_writable(ssl_sslsocket_obj_t *self);
void common_hal_ssl_sslsocket_close(ssl_sslsocket_obj_t *self);
// The wrapped socket's method `name` with the arguments, its result.
ql_obj_t ssl_sslsocket_call(ssl_sslsocket_obj_t *self, qstr name, size_t n_args, const ql_obj_t *args);

BK_CLASS_WITHOUT_DEINIT(ssl_sslsocket_obj_t);

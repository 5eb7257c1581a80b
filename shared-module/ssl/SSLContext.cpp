// The work of ssl.SSLContext: which roots to trust and the own certificate.
#include "shared-bindings/ssl/SSLContext.h"

#include <psa/crypto.h>

#include "lib/mbedtls_config/crt_bundle.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/ssl/__init__.h"

// The default trust takes effect in setup_tls: a client socket gets the bundle, while a server
// socket, finding cacert null, verifies no peer.
void common_hal_ssl_sslcontext_construct(ssl_sslcontext_obj_t *self) {
    if (psa_crypto_init() != PSA_SUCCESS) {
        ql_raise_msg_varg(&ql_type_RuntimeError, QL_MSG(q_init_failed), (qstr)QL_QSTR_ssl);
    }
    self->check_name = true;
    self->use_global_ca_store = true;
    self->cacert = QL_OBJ_NULL;
    self->cacert_bytes = 0;
    self->crt_bundle_attach = crt_bundle_attach;
    self->cert_buf = QL_OBJ_NULL;
    self->key_buf = QL_OBJ_NULL;
}

void common_hal_ssl_sslcontext_load_verify_locations(ssl_sslcontext_obj_t *self, ql_obj_t cadata) {
    size_t len;
    ql_obj_str_get_data(cadata, &len);
    self->use_global_ca_store = false;
    // setup_tls prefers the bundle to cacert on a client socket, so it must be null for cadata to
    // count.
    self->crt_bundle_attach = nullptr;
    self->cacert = cadata;
    // Counts a terminator: 1200 bytes give 1201. Empty data stays 0, since setup_tls parses cacert
    // only for a nonzero count.
    self->cacert_bytes = len == 0 ? 0 : len + 1;
}

// Undoes load_verify_locations for later wraps; sockets already wrapped keep their roots.
void common_hal_ssl_sslcontext_set_default_verify_paths(ssl_sslcontext_obj_t *self) {
    self->use_global_ca_store = true;
    self->crt_bundle_attach = crt_bundle_attach;
    self->cacert = QL_OBJ_NULL;
    self->cacert_bytes = 0;
}

bool common_hal_ssl_sslcontext_get_check_hostname(ssl_sslcontext_obj_t *self) {
    return self->check_name;
}

void common_hal_ssl_sslcontext_set_check_hostname(ssl_sslcontext_obj_t *self, bool value) {
    self->check_name = value;
}

// Stores the objects unparsed: setup_tls parses them at each wrap, so malformed data raises there.
void common_hal_ssl_sslcontext_load_cert_chain(ssl_sslcontext_obj_t *self, ql_obj_t cert_buf, ql_obj_t key_buf) {
    self->cert_buf = cert_buf;
    self->key_buf = key_buf;
}

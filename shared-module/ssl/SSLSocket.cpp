// TLS sockets over Mbed TLS 2.28, configured for TLS 1.2 only with ECDHE-RSA
// suites (AES-CBC and AES-GCM), the x25519, NIST and Brainpool groups and
// SHA-256/384/512 signatures.
//
// The library reaches the wrapped socket through its Python methods send
// and recv_into.  Each call stages the bytes through a buffer on the
// machine stack, lent to the method as a memoryview that is released when
// the method returns.  The methods may close this socket: every library
// step goes through library_step, which frees the library state only once
// the step is over.
#include "shared-bindings/ssl/SSLSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/x509.h>
#include <psa/crypto.h>

#include "lib/mbedtls_config/crt_bundle.h"
#include "py/gc.h"
#include "py/lentview.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/ssl/SSLContext.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr size_t kStageBytes = 2048;

const int kCipherSuites[] = {
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA,    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256, MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384, MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384,
    0,
};
const mbedtls_ecp_group_id kGroups[] = {
    MBEDTLS_ECP_DP_CURVE25519, MBEDTLS_ECP_DP_SECP256R1, MBEDTLS_ECP_DP_SECP384R1, MBEDTLS_ECP_DP_SECP521R1,
    MBEDTLS_ECP_DP_BP256R1,    MBEDTLS_ECP_DP_BP384R1,   MBEDTLS_ECP_DP_BP512R1,   MBEDTLS_ECP_DP_NONE,
};
const int kSignatureHashes[] = {MBEDTLS_MD_SHA256, MBEDTLS_MD_SHA384, MBEDTLS_MD_SHA512, MBEDTLS_MD_NONE};

// The random source of every TLS session: a DRBG seeded from the host's
// entropy (the board's entropy device repeats its seed by design, which
// must not make session keys).
mbedtls_entropy_context entropy;
mbedtls_ctr_drbg_context drbg;
bool drbg_ready;

int random_bytes(void *ctx, unsigned char *out, size_t len) {
    if (!drbg_ready) {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        static const unsigned char personal[] = "brasswick tls";
        if (mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, personal, sizeof(personal) - 1) != 0) {
            return MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
        }
        drbg_ready = true;
    }
    return mbedtls_ctr_drbg_random(&drbg, out, len);
}

// PSA status codes and what they raise.
struct psa_errno {
    int code;
    int err;
};
const psa_errno kPsaErrors[] = {
    {-132, EIO}, {-133, EPERM},  {-134, EOPNOTSUPP}, {-136, EBADF},  {-137, EPERM},
    {-138, ENOBUFS}, {-139, EEXIST}, {-140, ENOENT}, {-141, ENOMEM}, {-142, ENOSPC},
    {-143, EIO}, {-144, EIO}, {-145, EIO}, {-146, EIO}, {-147, EIO}, {-148, EIO}, {-151, EIO}, {-152, EIO},
};

QL_NORETURN void raise_error(int code) {
    for (const psa_errno &e : kPsaErrors) {
        if (e.code == code) {
            ql_raise_OSError(e.err);
        }
    }
    if (code >= -153 && code <= -132) {
        ql_raise_OSError(EINVAL);
    }
    if (code >= -255 && code <= -1) {
        ql_raise_OSError(-code);
    }
    if (code == MBEDTLS_ERR_SSL_WANT_READ || code == MBEDTLS_ERR_SSL_WANT_WRITE) {
        ql_raise_OSError(EAGAIN);
    }
    ql_raise_OSError(code);
}

// The wrap and handshake paths name two codes more plainly.
QL_NORETURN void raise_setup_error(int code) {
    if (code == -141) {
        ql_raise_msg(&ql_type_MemoryError, nullptr);
    }
    if (code == MBEDTLS_ERR_X509_BAD_INPUT_DATA) {
        ql_raise_ValueError(QL_MSG(invalid_cert));
    }
    raise_error(code);
}

void free_tls(ssl_sslsocket_obj_t *self) {
    mbedtls_pk_free(&self->pkey);
    mbedtls_x509_crt_free(&self->cert);
    mbedtls_x509_crt_free(&self->cacert);
    mbedtls_ssl_free(&self->ssl);
    mbedtls_ssl_config_free(&self->conf);
}

void close_now(ssl_sslsocket_obj_t *self) {
    self->closed = true;
    free_tls(self);
}

// An exception from the wrapped socket that is no socket error (Ctrl-C)
// waits here while the library unwinds, then is raised.
void raise_held_exception(ssl_sslsocket_obj_t *self) {
    ql_obj_t exc = self->held_exception;
    if (exc != QL_OBJ_NULL) {
        self->held_exception = QL_OBJ_NULL;
        nlr_raise(exc);
    }
}

// Runs one step of the library on an open socket and answers its result.
// The step may call the wrapped socket's methods, whose code may close this
// socket: the library state is freed after the step, which then fails
// (with what the wrapped socket raised, else OSError EBADF).  The library
// cannot run inside itself: a TLS call from those methods is OSError EBUSY.
template <typename Step>
int library_step(ssl_sslsocket_obj_t *self, Step step) {
    if (self->closed) {
        ql_raise_OSError(EBADF);
    }
    if (self->in_library) {
        ql_raise_OSError(EBUSY);
    }
    self->in_library = true;
    int ret = step();
    self->in_library = false;
    if (self->closed) {
        free_tls(self);
        raise_held_exception(self);
        ql_raise_OSError(EBADF);
    }
    return ret;
}

// Calls the wrapped socket's method with n bytes of stage lent as a
// memoryview: its result as an int (None as 0), or minus the errno of what
// it raised.
int call_method_errno(ssl_sslsocket_obj_t *self, qstr name, uint8_t *stage, size_t n, bool writable,
                      int held_code) {
    nlr_buf_t nlr;
    ql_lent_view_t lease;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t view = ql_lent_view_begin(&lease, stage, n, writable);
        ql_obj_t result = ssl_sslsocket_call(self, name, 1, &view);
        ql_lent_view_end(&lease);
        int ret = result == ql_const_none ? 0 : (int)ql_obj_get_int(result);
        nlr_pop();
        return ret;
    }
    ql_obj_t exc = nlr.ret_val;
    if (!ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(ql_obj_get_type(exc)), QL_OBJ_FROM_PTR(&ql_type_OSError))) {
        self->held_exception = exc;
        return held_code;
    }
    // Nothing raised here may cross the library: an errno that cannot be
    // read is EINVAL.
    if (nlr_push(&nlr) == 0) {
        ql_int_t value;
        bool known = ql_obj_get_int_maybe(ql_load_attr(exc, QL_QSTR_errno), &value);
        nlr_pop();
        return known ? -(int)value : -EINVAL;
    }
    return -EINVAL;
}

int send_callback(void *ctx, const unsigned char *buf, size_t len) {
    ssl_sslsocket_obj_t *self = static_cast<ssl_sslsocket_obj_t *>(ctx);
    uint8_t stage[kStageBytes];
    size_t n = len < sizeof(stage) ? len : sizeof(stage);
    memcpy(stage, buf, n);
    int ret = call_method_errno(self, QL_QSTR_send, stage, n, false, MBEDTLS_ERR_SSL_WANT_WRITE);
    if (ret == -EAGAIN) {
        return MBEDTLS_ERR_SSL_WANT_WRITE;
    }
    // A wrapped object that claims more than it was given would make the
    // library skip bytes it never sent.
    return ret > (int)n ? -EIO : ret;
}

int recv_callback(void *ctx, unsigned char *buf, size_t len) {
    ssl_sslsocket_obj_t *self = static_cast<ssl_sslsocket_obj_t *>(ctx);
    uint8_t stage[kStageBytes];
    size_t n = len < sizeof(stage) ? len : sizeof(stage);
    int ret = call_method_errno(self, QL_QSTR_recv_into, stage, n, true, MBEDTLS_ERR_SSL_WANT_READ);
    if (ret == -EAGAIN) {
        return MBEDTLS_ERR_SSL_WANT_READ;
    }
    // A count beyond the view (any object may stand in for the socket)
    // would copy past both buffers.
    if (ret > (int)n) {
        return -EIO;
    }
    if (ret > 0) {
        memcpy(buf, stage, (size_t)ret);
    }
    return ret;
}

// Parses file contents with a terminator after them, which PEM text needs
// counted in its length.
template <typename Parse>
int parse_terminated(ql_obj_t data_in, Parse parse) {
    ql_buffer_info_t info;
    ql_get_buffer_raise(data_in, &info, QL_BUFFER_READ);
    unsigned char *copy = static_cast<unsigned char *>(malloc(info.len + 1));
    if (copy == nullptr) {
        return -141;
    }
    memcpy(copy, info.buf, info.len);
    copy[info.len] = 0;
    int ret = parse(copy, info.len + 1);
    free(copy);
    return ret;
}

int parse_crt(mbedtls_x509_crt *crt, ql_obj_t data_in) {
    return parse_terminated(data_in, [crt](const unsigned char *buf, size_t len) {
        return mbedtls_x509_crt_parse(crt, buf, len);
    });
}

int parse_key(mbedtls_pk_context *pk, ql_obj_t data_in) {
    return parse_terminated(data_in, [pk](const unsigned char *buf, size_t len) {
        return mbedtls_pk_parse_key(pk, buf, len, nullptr, 0);
    });
}

// Steps 3 to 7 of wrapping: the library's state for one endpoint.  0 or the
// library's error.
int setup_tls(ssl_sslsocket_obj_t *self, ssl_sslcontext_obj_t *context, bool server_side,
              const char *server_hostname) {
    int ret = mbedtls_ssl_config_defaults(&self->conf, server_side ? MBEDTLS_SSL_IS_SERVER : MBEDTLS_SSL_IS_CLIENT,
                                          MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
    if (ret != 0) {
        return ret;
    }
    mbedtls_ssl_conf_min_version(&self->conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_max_version(&self->conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_ciphersuites(&self->conf, kCipherSuites);
    mbedtls_ssl_conf_curves(&self->conf, kGroups);
    mbedtls_ssl_conf_sig_hashes(&self->conf, kSignatureHashes);
    mbedtls_ssl_conf_rng(&self->conf, random_bytes, nullptr);
    if (context->crt_bundle_attach != nullptr && !server_side) {
        mbedtls_ssl_conf_authmode(&self->conf, MBEDTLS_SSL_VERIFY_REQUIRED);
        context->crt_bundle_attach(&self->conf);
    } else if (context->cacert != QL_OBJ_NULL && context->cacert_bytes != 0) {
        ret = parse_crt(&self->cacert, context->cacert);
        if (ret != 0) {
            return ret;
        }
        mbedtls_ssl_conf_ca_chain(&self->conf, &self->cacert, nullptr);
        mbedtls_ssl_conf_authmode(&self->conf, MBEDTLS_SSL_VERIFY_REQUIRED);
    } else {
        mbedtls_ssl_conf_authmode(&self->conf, MBEDTLS_SSL_VERIFY_NONE);
    }
    ret = mbedtls_ssl_setup(&self->ssl, &self->conf);
    if (ret != 0) {
        return ret;
    }
    if (server_hostname != nullptr) {
        ret = mbedtls_ssl_set_hostname(&self->ssl, server_hostname);
        if (ret != 0) {
            return ret;
        }
    }
    mbedtls_ssl_set_bio(&self->ssl, self, send_callback, recv_callback, nullptr);
    if (context->cert_buf == QL_OBJ_NULL) {
        return 0;
    }
    ret = parse_crt(&self->cert, context->cert_buf);
    if (ret == 0) {
        ret = parse_key(&self->pkey, context->key_buf);
    }
    if (ret == 0) {
        ret = mbedtls_ssl_conf_own_cert(&self->conf, &self->cert, &self->pkey);
    }
    return ret;
}

// The handshake, one library step at a time.
void do_handshake(ssl_sslsocket_obj_t *self) {
    for (;;) {
        int ret = library_step(self, [self] { return mbedtls_ssl_handshake(&self->ssl); });
        if (ret == 0) {
            return;
        }
        if (self->held_exception != QL_OBJ_NULL) {
            close_now(self);
            raise_held_exception(self);
        }
        if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
            ql_event_handle_nowait();
            ql_hal_delay_ms(1);
            continue;
        }
        close_now(self);
        raise_setup_error(ret);
    }
}

} // namespace

ql_obj_t ssl_sslsocket_call(ssl_sslsocket_obj_t *self, qstr name, size_t n_args, const ql_obj_t *args) {
    ql_obj_t call[2 + 5];
    ql_load_method(self->sock_obj, name, call);
    for (size_t i = 0; i < n_args; i++) {
        call[2 + i] = args[i];
    }
    return ql_call_method_n_kw(n_args, 0, call);
}

ssl_sslsocket_obj_t *common_hal_ssl_sslcontext_wrap_socket(ssl_sslcontext_obj_t *context, ql_obj_t socket,
                                                           bool server_side, const char *server_hostname) {
    if (ql_obj_get_int(ql_load_attr(socket, QL_QSTR_type)) != 1) {
        ql_raise_msg(&ql_type_RuntimeError, QL_MSG(invalid_socket_for_tls));
    }
    ssl_sslsocket_obj_t *self = ql_obj_malloc_with_finaliser<ssl_sslsocket_obj_t>(&ssl_sslsocket_type);
    self->sock_obj = socket;
    self->ssl_context = context;
    self->poll_mask = 0;
    self->closed = true;
    self->in_library = false;
    static const qstr kMethods[] = {QL_QSTR_accept, QL_QSTR_bind,      QL_QSTR_close,
                                    QL_QSTR_connect, QL_QSTR_listen,   QL_QSTR_recv_into,
                                    QL_QSTR_send,   QL_QSTR_settimeout, QL_QSTR_setsockopt};
    for (qstr name : kMethods) {
        ql_obj_t dest[2];
        ql_load_method(socket, name, dest);
    }
    mbedtls_ssl_init(&self->ssl);
    mbedtls_ssl_config_init(&self->conf);
    mbedtls_x509_crt_init(&self->cacert);
    mbedtls_x509_crt_init(&self->cert);
    mbedtls_pk_init(&self->pkey);
    self->closed = false;
    int ret = setup_tls(self, context, server_side, server_hostname);
    if (ret != 0) {
        close_now(self);
        raise_setup_error(ret);
    }
    return self;
}

void common_hal_ssl_sslsocket_connect(ssl_sslsocket_obj_t *self, ql_obj_t addr) {
    ssl_sslsocket_call(self, QL_QSTR_connect, 1, &addr);
    do_handshake(self);
}

ql_obj_t common_hal_ssl_sslsocket_accept(ssl_sslsocket_obj_t *self) {
    ql_obj_t accepted = ssl_sslsocket_call(self, QL_QSTR_accept, 0, nullptr);
    ql_obj_items_t items = ql_obj_get_items_fixed_n(accepted, 2);
    // The handshake allocates (and may collect): hold the socket and the
    // peer address themselves, not the pointer into the result's items,
    // which keeps no object alive.
    ql_obj_t sock = items[0];
    ql_obj_t peer = items[1];
    ssl_sslsocket_obj_t *tls = common_hal_ssl_sslcontext_wrap_socket(self->ssl_context, sock, true, nullptr);
    do_handshake(tls);
    ql_obj_t pair[2] = {QL_OBJ_FROM_PTR(tls), peer};
    return ql_obj_new_tuple(2, pair);
}

ql_uint_t common_hal_ssl_sslsocket_recv_into(ssl_sslsocket_obj_t *self, uint8_t *buf, size_t len) {
    self->poll_mask = 0;
    int ret = library_step(self, [&] { return mbedtls_ssl_read(&self->ssl, buf, len); });
    raise_held_exception(self);
    if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
        return 0;
    }
    if (ret >= 0) {
        return (ql_uint_t)ret;
    }
    if (ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
        self->poll_mask = QL_STREAM_POLL_WR;
    }
    raise_error(ret);
}

ql_uint_t common_hal_ssl_sslsocket_send(ssl_sslsocket_obj_t *self, const uint8_t *buf, size_t len) {
    self->poll_mask = 0;
    int ret = library_step(self, [&] { return mbedtls_ssl_write(&self->ssl, buf, len); });
    raise_held_exception(self);
    if (ret >= 0) {
        return (ql_uint_t)ret;
    }
    if (ret == MBEDTLS_ERR_SSL_WANT_READ) {
        self->poll_mask = QL_STREAM_POLL_RD;
    }
    raise_error(ret);
}

bool common_hal_ssl_sslsocket_get_closed(ssl_sslsocket_obj_t *self) {
    return self->closed;
}

static bool poll_wrapped(ssl_sslsocket_obj_t *self, int fallback) {
    const ql_stream_p_t *stream = ql_get_stream(self->sock_obj);
    if (stream == nullptr || stream->ioctl == nullptr) {
        return false;
    }
    int errcode;
    ql_uint_t ret = stream->ioctl(self->sock_obj, QL_STREAM_POLL, self->poll_mask != 0 ? self->poll_mask : fallback,
                                  &errcode);
    return ret != 0 && ret != QL_STREAM_ERROR;
}

bool common_hal_ssl_sslsocket_readable(ssl_sslsocket_obj_t *self) {
    return (!self->closed && mbedtls_ssl_get_bytes_avail(&self->ssl) > 0) || poll_wrapped(self, QL_STREAM_POLL_RD);
}

bool common_hal_ssl_sslsocket_writable(ssl_sslsocket_obj_t *self) {
    return poll_wrapped(self, QL_STREAM_POLL_WR);
}

void common_hal_ssl_sslsocket_close(ssl_sslsocket_obj_t *self) {
    if (self->closed) {
        return;
    }
    nlr_buf_t nlr;
    // Tell the peer that the stream ends here, so that it can tell a closed
    // connection from a cut one (best effort: nothing waits).  Not from the
    // collector's sweep (the finaliser): the notice goes out through the
    // wrapped object's Python send, which must not run Python code there;
    // nor from inside a library step (the wrapped socket's methods closing
    // this socket), which the library cannot run inside.  The notice is a
    // step of its own, so a close from its send frees nothing under it.
    if (!gc_is_locked() && !self->in_library) {
        if (nlr_push(&nlr) == 0) {
            library_step(self, [self] { return mbedtls_ssl_close_notify(&self->ssl); });
            nlr_pop();
        }
        if (self->closed) {
            return;  // closed and freed by the wrapped socket's code under the notice
        }
    }
    self->closed = true;
    if (nlr_push(&nlr) == 0) {
        ssl_sslsocket_call(self, QL_QSTR_close, 0, nullptr);
        nlr_pop();
    }
    if (!self->in_library) {
        self->held_exception = QL_OBJ_NULL;
        free_tls(self);
    }
}

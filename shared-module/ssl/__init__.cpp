// The ssl module's hooks: the certificate bundle a client attached lives in
// the collected heap, so every reset drops it.
#include "shared-bindings/ssl/__init__.h"

#include "lib/mbedtls_config/crt_bundle.h"
#include "py/modulehooks.h"

void ssl_reset(void) {
    crt_bundle_detach(nullptr);
}
QL_REGISTER_MODULE_HOOKS(ssl, .reset = ssl_reset);

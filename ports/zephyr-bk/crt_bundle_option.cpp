// The simulator's option x509_crt_bundle: a root-certificate bundle read from
// a host file replaces the built-in one, so that tests can trust a test CA
// without the firmware ever doing so.
#include <cstdio>
#include <cstdlib>

#include "lib/mbedtls_config/crt_bundle.h"
#include "platform/nsi.h"

namespace {

char *bundle_path;

const nsi_option bundle_options[] = {
    {"x509_crt_bundle", "path", NSI_OPT_STRING, &bundle_path, nullptr,
     "Trust the root-certificate bundle in this file instead of the built-in one (for tests)", false},
};

void register_bundle_options(void) {
    nsi_add_options(bundle_options);
}
NSI_TASK(register_bundle_options, NSI_PRE_BOOT_1);

void load_bundle(void) {
    if (bundle_path == nullptr) {
        return;
    }
    FILE *f = fopen(bundle_path, "rb");
    if (f == nullptr) {
        nsi_print_error_and_exit("cannot read the certificate bundle %s", bundle_path);
    }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    uint8_t *blob = static_cast<uint8_t *>(malloc(size > 0 ? (size_t)size : 1));
    if (blob == nullptr || (size > 0 && fread(blob, 1, (size_t)size, f) != (size_t)size)) {
        nsi_print_error_and_exit("cannot read the certificate bundle %s", bundle_path);
    }
    fclose(f);
    crt_bundle_set_blob(blob, (size_t)(size > 0 ? size : 0));
}
NSI_TASK(load_bundle, NSI_PRE_BOOT_2);

} // namespace

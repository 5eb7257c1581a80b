// The simulator's option x509_crt_bundle: a root-certificate bundle read from
// a host file replaces the built-in one, so that tests can trust a test CA
// without the firmware ever doing so.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/mbedtls_config/crt_bundle.h"
#include "platform/host_file.h"
#include "platform/nsi.h"

namespace {

char *bundle_path;

const nsi_option bundle_options[] = {
    {"x509_crt_bundle", "path", NSI_OPT_STRING, &bundle_path, nullptr,
     "Trust the root-certificate bundle in this file instead of the built-in one (for tests)", false},
};

const nsi_file_option bundle_files[] = {
    {"x509_crt_bundle", NSI_FILE_INPUT, &bundle_path, nullptr, false},
};

void register_bundle_options(void) {
    nsi_add_options(bundle_options);
    nsi_add_file_options(bundle_files);
}
NSI_TASK(register_bundle_options, NSI_PRE_BOOT_1);

void load_bundle(void) {
    if (bundle_path == nullptr) {
        return;
    }
    std::vector<uint8_t> bytes;
    nsi_read_host_file("x509_crt_bundle", bundle_path, true, &bytes);
    // The bundle is kept for the whole run.
    uint8_t *blob = static_cast<uint8_t *>(malloc(bytes.size() > 0 ? bytes.size() : 1));
    if (blob == nullptr) {
        nsi_print_error_and_exit("cannot read the certificate bundle %s", bundle_path);
    }
    memcpy(blob, bytes.data(), bytes.size());
    crt_bundle_set_blob(blob, bytes.size());
}
NSI_TASK(load_bundle, NSI_PRE_BOOT_2);

} // namespace

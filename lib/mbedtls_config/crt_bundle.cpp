// The root-certificate bundle: its index, lookup and verification callback.
#include "lib/mbedtls_config/crt_bundle.h"

#include <cstring>

#include <mbedtls/md.h>
#include <mbedtls/pk.h>
#include <mbedtls/sha256.h>

#include "py/gc.h"
#include "py/misc.h"
#include "py/qlprint.h"

// Certificate chains that mbedTLS could not anchor are judged here against a blob of root public
// keys. Attaching to a configuration builds an index of entry offsets once and installs the verify
// callback; the callback hashes a certificate's subject, then its issuer, finds entries by binary
// search and compares or uses their keys. All configurations share the one static index, and its
// null or non-null offset table tells whether it exists.
extern const uint8_t x509_crt_bundle[];
extern const size_t x509_crt_bundle_len;

namespace {

constexpr size_t kHashLength = 8;
// An entry is a two-byte hash length, a two-byte key length, the hash and then the key, so the key
// starts 12 bytes in.
constexpr size_t kEntryHeader = 4 + kHashLength;
constexpr unsigned kMaxEntries = 200;
constexpr int kFatalError = MBEDTLS_ERR_X509_FATAL_ERROR;

// The index: the offset of each entry in the blob it was made of.
struct crt_bundle_t {
    uint32_t *crts;
    uint16_t num_certs;
    // Only the pointer is kept, so the blob must outlive the index. It is separate from s_blob:
    // replacing that leaves a built index on its old data.
    const uint8_t *blob;
};

crt_bundle_t s_crt_bundle;
mbedtls_x509_crt s_dummy_crt;
const uint8_t *s_blob = x509_crt_bundle;
size_t s_blob_len = x509_crt_bundle_len;

unsigned read_be16(const uint8_t *p) {
    return (unsigned)p[0] << 8 | p[1];
}

const uint8_t *entry(int index) {
    return s_crt_bundle.blob + s_crt_bundle.crts[index];
}

const uint8_t *entry_hash(int index) {
    return entry(index) + 4;
}

size_t entry_key_len(int index) {
    return read_be16(entry(index) + 2);
}

const uint8_t *entry_key(int index) {
    return entry(index) + kEntryHeader;
}

void print(const char *text) {
    ql_printf(&ql_plat_print, "%s", text);
}

} // namespace

void crt_bundle_set_blob(const uint8_t *blob, size_t size) {
    s_blob = blob;
    s_blob_len = size;
}

int crt_bundle_init(const uint8_t *blob, size_t size) {
    if (size <= 5) {
        print("x509-crt-bundle:Invalid certificate bundle\n");
        return -22;
    }
    unsigned count = read_be16(blob);
    if (count > kMaxEntries) {
        return -7;
    }
    uint32_t *crts = static_cast<uint32_t *>(m_tracked_calloc(count, sizeof(uint32_t)));
    if (crts == nullptr) {
        print("x509-crt-bundle:Unable to allocate memory for bundle\n");
        return -12;
    }
    size_t pos = 2;
    bool valid = true;
    for (unsigned i = 0; i < count && valid; i++) {
        crts[i] = (uint32_t)pos;
        // The four length bytes must lie inside the blob before they are read. This also catches
        // an earlier entry whose key ran past the end.
        if (size < pos + 4 || read_be16(blob + pos) != kHashLength) {
            valid = false;
            break;
        }
        // With a 294-byte key, the entry at offset 2 is followed by one at 2 + 12 + 294 = 308.
        pos += kEntryHeader + read_be16(blob + pos + 2);
    }
    // The loop never checks the end of the last entry's key, so that is done here.
    if (!valid || pos > size) {
        print("x509-crt-bundle:Invalid certificate bundle\n");
        m_tracked_free(crts);
        return -22;
    }
    // The old index goes only after the new one has proved valid, so a failed call leaves it
    // usable.
    if (s_crt_bundle.crts != nullptr) {
        m_tracked_free(s_crt_bundle.crts);
    }
    s_crt_bundle.crts = crts;
    s_crt_bundle.num_certs = (uint16_t)count;
    s_crt_bundle.blob = blob;
    return 0;
}

// The search needs entries in ascending hash order, compared as unsigned bytes. An empty index
// gives high = -1 and so no match.
int crt_bundle_find(const uint8_t *name, size_t name_len, uint8_t digest[32]) {
    if (mbedtls_sha256_ret(name, name_len, digest, 0) != 0) {
        return -1;
    }
    int low = 0;
    int high = s_crt_bundle.num_certs - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        int cmp = memcmp(digest, entry_hash(middle), kHashLength);
        if (cmp < 0) {
            high = middle - 1;
        } else if (cmp > 0) {
            low = middle + 1;
        } else {
            // Roots may share a subject name. If entries 1 to 3 match and the search lands on 2,
            // this steps back to 1, so callers can scan forward through them all.
            while (middle > 0 && memcmp(digest, entry_hash(middle - 1), kHashLength) == 0) {
                middle--;
            }
            return middle;
        }
    }
    return -1;
}

int crt_check_signature(mbedtls_x509_crt *child, const uint8_t *key, size_t key_len) {
    // This certificate only holds the parsed key; each exit must free it.
    mbedtls_x509_crt parent;
    mbedtls_x509_crt_init(&parent);
    int ret = mbedtls_pk_parse_public_key(&parent.pk, key, key_len);
    if (ret != 0) {
        ql_printf(&ql_plat_print, "x509-crt-bundle:PK parse failed with error %X\n", ret);
        mbedtls_x509_crt_free(&parent);
        return ret;
    }
    const mbedtls_md_info_t *md_info = mbedtls_md_info_from_type(child->sig_md);
    unsigned char hash[MBEDTLS_MD_MAX_SIZE];
    // An unknown digest type becomes an error here, before the null md_info can be used.
    ret = md_info == nullptr ? MBEDTLS_ERR_MD_BAD_INPUT_DATA : mbedtls_md(md_info, child->tbs.p, child->tbs.len, hash);
    if (ret != 0) {
        ql_printf(&ql_plat_print, "x509-crt-bundle:Internal mbedTLS error %X\n", ret);
        mbedtls_x509_crt_free(&parent);
        return ret;
    }
    ret = mbedtls_pk_verify_ext(child->sig_pk, child->sig_opts, &parent.pk, child->sig_md, hash,
                                mbedtls_md_get_size(md_info), child->sig.p, child->sig.len);
    if (ret != 0) {
        ql_printf(&ql_plat_print, "x509-crt-bundle:PK verify failed with error %X\n", ret);
    }
    mbedtls_x509_crt_free(&parent);
    return ret;
}

int crt_verify_callback(void *ctx, mbedtls_x509_crt *crt, int depth, uint32_t *flags) {
    // Only a chain whose sole fault is its untrusted top is the bundle's to
    // judge; every other verdict (expired, wrong name, ...) stands.
    if ((*flags & ~(uint32_t)MBEDTLS_X509_BADCERT_BAD_MD) != MBEDTLS_X509_BADCERT_NOT_TRUSTED) {
        return 0;
    }
    if (s_crt_bundle.crts == nullptr) {
        print("x509-crt-bundle:No certificates in bundle\n");
        return kFatalError;
    }
    uint8_t digest[32];
    int first = crt_bundle_find(crt->subject_raw.p, crt->subject_raw.len, digest);
    for (int i = first; i >= 0 && i < s_crt_bundle.num_certs && memcmp(digest, entry_hash(i), kHashLength) == 0;
         i++) {
        if (entry_key_len(i) == crt->pk_raw.len && memcmp(entry_key(i), crt->pk_raw.p, crt->pk_raw.len) == 0) {
            *flags = 0;
            return 0;
        }
    }
    // Several roots can carry the issuer's name, so each key is tried until one verifies the
    // signature.
    first = crt_bundle_find(crt->issuer_raw.p, crt->issuer_raw.len, digest);
    for (int i = first; i >= 0 && i < s_crt_bundle.num_certs && memcmp(digest, entry_hash(i), kHashLength) == 0;
         i++) {
        if (crt_check_signature(crt, entry_key(i), entry_key_len(i)) == 0) {
            *flags = 0;
            return 0;
        }
    }
    print("x509-crt-bundle:Failed to verify certificate\n");
    return kFatalError;
}

int crt_bundle_attach(mbedtls_ssl_config *conf) {
    if (s_crt_bundle.crts == nullptr) {
        int ret = crt_bundle_init(s_blob, s_blob_len);
        if (ret != 0) {
            return ret;
        }
    }
    if (conf != nullptr) {
        // The configuration keeps a pointer to this empty certificate, hence its static storage.
        // mbedTLS wants a CA chain when verification is required.
        mbedtls_x509_crt_init(&s_dummy_crt);
        mbedtls_ssl_conf_ca_chain(conf, &s_dummy_crt, nullptr);
        mbedtls_ssl_conf_verify(conf, crt_verify_callback, nullptr);
    }
    return 0;
}

int crt_bundle_detach(mbedtls_ssl_config *conf) {
    // A clean-up that ends the process sweeps the whole heap before the port
    // resets: the index's block is gone then, and is only forgotten.
    if (s_crt_bundle.crts != nullptr && gc_nbytes(s_crt_bundle.crts) != 0) {
        m_tracked_free(s_crt_bundle.crts);
    }
    // Null makes the next attach rebuild the index; until then the callback rejects untrusted
    // chains with the fatal error.
    s_crt_bundle.crts = nullptr;
    if (conf != nullptr) {
        mbedtls_ssl_conf_verify(conf, nullptr, nullptr);
    }
    return 0;
}

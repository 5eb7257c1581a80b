// The verification callback over real certificates: the tests' own
// (tests/board/test_pki.py, made at build time) and Debian's roots in the
// built-in bundle.
#include <mbedtls/sha256.h>
#include <mbedtls/x509.h>

#include <string>
#include <vector>

#include "lib/mbedtls_config/crt_bundle.h"
#include "tests/core/core_fixture.h"

namespace {

using Blob = std::vector<uint8_t>;

// High byte first: 0x0102 is stored as 01 02. The casts drop everything above 16 bits.
void put_u16(Blob *b, size_t v) {
    b->push_back((uint8_t)(v >> 8));
    b->push_back((uint8_t)v);
}

// An entry: hash length, key length, hash, key.
Blob entry(const Blob &hash, const Blob &key, size_t hash_len_field = 8) {
    // The header's hash length comes from hash_len_field, not from hash.size(), so the two can be
    // made to disagree. The default of 8 fits what name_hash returns.
    Blob e;
    put_u16(&e, hash_len_field);
    put_u16(&e, key.size());
    e.insert(e.end(), hash.begin(), hash.end());
    e.insert(e.end(), key.begin(), key.end());
    return e;
}

// The count is written as given and not checked against entries.size(); the caller keeps the two
// in step.
Blob bundle(size_t count, const std::vector<Blob> &entries) {
    Blob b;
    put_u16(&b, count);
    for (const Blob &e : entries) {
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

// The first 8 of the 32 digest bytes of the DER-encoded name. The last argument, 0, selects
// SHA-256 rather than SHA-224.
Blob name_hash(const mbedtls_x509_buf &name) {
    uint8_t digest[32];
    mbedtls_sha256_ret(name.p, name.len, digest, 0);
    return Blob(digest, digest + 8);
}

Blob raw(const mbedtls_x509_buf &buf) {
    return Blob(buf.p, buf.p + buf.len);
}

class VerifyCallback : public CoreTest {
protected:
    // The attached bundle is not part of the fixture, so it is detached here even when a failed
    // assertion ended the test body early.
    void TearDown() override {
        crt_bundle_detach(nullptr);
        for (mbedtls_x509_crt *crt : crts_) {
            mbedtls_x509_crt_free(crt);
            delete crt;
        }
        CoreTest::TearDown();
    }

    // A certificate of the tests' folder.
    mbedtls_x509_crt *load(const char *name) {
        mbedtls_x509_crt *crt = new mbedtls_x509_crt;
        mbedtls_x509_crt_init(crt);
        // Recorded before parsing, so a certificate that fails to parse is freed too. The fixture
        // keeps ownership; callers must not free the pointer.
        crts_.push_back(crt);
        std::string path = std::string(BK_TEST_PKI) + "/" + name;
        EXPECT_EQ(0, mbedtls_x509_crt_parse_file(crt, path.c_str())) << path;
        return crt;
    }

    // An exception would leave ret at 0, which looks like success; the check on exc tells the two
    // apart.
    int verify(mbedtls_x509_crt *crt, uint32_t *flags) {
        int ret = 0;
        ql_obj_t exc = catch_exception([&] { ret = crt_verify_callback(nullptr, crt, 0, flags); });
        EXPECT_EQ(QL_OBJ_NULL, exc);
        return ret;
    }

private:
    std::vector<mbedtls_x509_crt *> crts_;
};

TEST_F(VerifyCallback, BuiltInBundleHoldsEveryDebianRoot) {
    EXPECT_EQ(0, crt_bundle_attach(nullptr));
    mbedtls_x509_crt roots;
    mbedtls_x509_crt_init(&roots);
    // A positive result counts files that did not parse, and only a negative one is an error.
    EXPECT_GE(mbedtls_x509_crt_parse_path(&roots, "/usr/share/ca-certificates/mozilla"), 0);
    int count = 0;
    // With nothing parsed, the list is still one head element with an empty raw buffer, hence the
    // length test.
    for (mbedtls_x509_crt *crt = &roots; crt != nullptr && crt->raw.len != 0; crt = crt->next) {
        uint32_t flags = MBEDTLS_X509_BADCERT_NOT_TRUSTED;
        EXPECT_EQ(0, verify(crt, &flags));
        EXPECT_EQ(0u, flags);
        count++;
    }
    mbedtls_x509_crt_free(&roots);
    // Keeps the loop above from passing on an empty or nearly empty folder.
    EXPECT_GT(count, 100);
    uint8_t digest[32];
    mbedtls_x509_crt *test_root = load("root.pem");
    EXPECT_EQ(-1, crt_bundle_find(test_root->subject_raw.p, test_root->subject_raw.len, digest));
}

TEST_F(VerifyCallback, CallbackTrustsWhatTheBundleVouchesFor) {
    mbedtls_x509_crt *root = load("root.pem");
    mbedtls_x509_crt *other = load("other.pem");
    mbedtls_x509_crt *server = load("server.pem");
    mbedtls_x509_crt *server_other = load("server-other.pem");
    // Two entries under the root's subject hash: the first with a wrong key,
    // so the callback must try the second as well.
    Blob wrong = entry(name_hash(root->subject_raw), raw(other->pk_raw));
    Blob right = entry(name_hash(root->subject_raw), raw(root->pk_raw));
    Blob blob = bundle(2, {wrong, right});
    ASSERT_EQ(0, crt_bundle_init(blob.data(), blob.size()));

    uint32_t flags = MBEDTLS_X509_BADCERT_NOT_TRUSTED;
    EXPECT_EQ(0, verify(server, &flags));
    EXPECT_EQ(0u, flags) << "signed by the root of the second entry";

    flags = MBEDTLS_X509_BADCERT_NOT_TRUSTED | MBEDTLS_X509_BADCERT_BAD_MD;
    EXPECT_EQ(0, verify(root, &flags));
    EXPECT_EQ(0u, flags) << "the root itself, weak hash ignored";

    // The return value is 0 here as well: the refusal lies in the flags, which must come back with
    // both bits still set.
    flags = MBEDTLS_X509_BADCERT_NOT_TRUSTED | MBEDTLS_X509_BADCERT_EXPIRED;
    EXPECT_EQ(0, verify(server, &flags));
    EXPECT_EQ((uint32_t)(MBEDTLS_X509_BADCERT_NOT_TRUSTED | MBEDTLS_X509_BADCERT_EXPIRED), flags)
        << "an expired certificate is left refused";

    flags = MBEDTLS_X509_BADCERT_NOT_TRUSTED;
    EXPECT_EQ(MBEDTLS_ERR_X509_FATAL_ERROR, verify(server_other, &flags));

    // The same server certificate passed above, so only the missing index can explain the failure
    // below.
    crt_bundle_detach(nullptr);
    flags = MBEDTLS_X509_BADCERT_NOT_TRUSTED;
    EXPECT_EQ(MBEDTLS_ERR_X509_FATAL_ERROR, verify(server, &flags)) << "no index";
}

} // namespace

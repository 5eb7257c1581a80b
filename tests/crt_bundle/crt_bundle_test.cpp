// The bundle index over hand-made blobs: the validation table of
// crt_bundle_init and the lookup of crt_bundle_find among equal hashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <mbedtls/sha256.h>

#include "lib/mbedtls_config/crt_bundle.h"
#include "tests/core/core_fixture.h"

namespace {

class CrtBundle : public CoreTest {
protected:
    // The index outlives the call that builds it, and crt_bundle_find is given no handle to it, so
    // it is dropped after each test to keep one test's bundle out of the next.
    void TearDown() override {
        crt_bundle_detach(nullptr);
        CoreTest::TearDown();
    }
};

// An entry is identified by the first 8 bytes of the SHA-256 of its name. The final 0 selects
// SHA-256; 1 would give SHA-224.
std::vector<uint8_t> name_hash(const std::string &name) {
    uint8_t digest[32];
    mbedtls_sha256_ret(reinterpret_cast<const uint8_t *>(name.data()), name.size(), digest, 0);
    return std::vector<uint8_t>(digest, digest + 8);
}

// One entry: hash length, key length, hash, key.
void add_entry(std::vector<uint8_t> &blob, const std::vector<uint8_t> &hash, size_t key_len, uint16_t hash_len = 8) {
    // Both lengths are two bytes, high byte first. hash_len is written as given and not taken from
    // hash, so the two must agree unless a broken entry is wanted. With 8 hash bytes and a 3-byte
    // key an entry is 4 + 8 + 3 = 15 bytes.
    blob.push_back(hash_len >> 8);
    blob.push_back(hash_len & 0xff);
    blob.push_back((uint8_t)(key_len >> 8));
    blob.push_back((uint8_t)key_len);
    blob.insert(blob.end(), hash.begin(), hash.end());
    // The key is filler, not a real key: building the index checks lengths only and does not parse
    // it.
    blob.insert(blob.end(), key_len, 0x5a);
}

// The blob opens with the entry count, high byte first: 201 becomes 0x00 0xc9.
std::vector<uint8_t> header(unsigned count) {
    return {(uint8_t)(count >> 8), (uint8_t)count};
}

struct blob_case {
    const char *what;
    std::vector<uint8_t> blob;
    int expected;
    const char *message;  // printed on the console, or null
};

// Each broken blob differs from a good one in a single respect where possible, so that a failure
// points to one rule. Bytes left over after the last counted entry are accepted.
TEST_F(CrtBundle, InitAcceptsOnlyWellFormedBlobs) {
    std::vector<uint8_t> one = header(1);
    add_entry(one, name_hash("a"), 3);
    std::vector<uint8_t> trailing = one;
    trailing.insert(trailing.end(), {1, 2, 3});
    std::vector<uint8_t> short_hash = header(1);
    // The entry is consistent in itself, with seven bytes claimed and seven present, so only the
    // demand for 8-byte hashes can refuse it.
    add_entry(short_hash, std::vector<uint8_t>(7, 1), 3, 7);
    std::vector<uint8_t> claims_two = one;
    // Changes the low byte of the count alone, so the walk runs out of bytes at the second entry.
    claims_two[1] = 2;
    std::vector<uint8_t> cut = one;
    cut.pop_back();
    std::vector<uint8_t> many = header(201);
    // The zeros are no valid entries either, yet the expected result is -7 without a message: the
    // limit on the count is applied before any entry is looked at.
    many.resize(64, 0);
    const char *invalid = "x509-crt-bundle:Invalid certificate bundle\n";
    const blob_case cases[] = {
        {"five bytes", {0, 1, 0, 8, 0}, -22, invalid},
        {"hash length 7", short_hash, -22, invalid},
        {"claims more entries than it holds", claims_two, -22, invalid},
        {"last key cut short", cut, -22, invalid},
        {"201 entries", many, -7, nullptr},
        {"one entry", one, 0, nullptr},
        {"extra bytes after the last entry", trailing, 0, nullptr},
    };
    for (const blob_case &c : cases) {
        testing::internal::CaptureStdout();
        int ret = crt_bundle_init(c.blob.data(), c.blob.size());
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ret, c.expected) << c.what;
        EXPECT_EQ(printed, c.message ? c.message : "") << c.what;
    }
}

TEST_F(CrtBundle, FindAnswersTheFirstOfEqualHashes) {
    std::vector<std::vector<uint8_t>> hashes = {name_hash("root one"), name_hash("root two"), name_hash("root two"),
                                                name_hash("root three")};
    // Entries go into the blob in ascending hash order, and the answer of a lookup is the entry's
    // position in that order.
    std::sort(hashes.begin(), hashes.end());
    std::vector<uint8_t> blob = header((unsigned)hashes.size());
    for (const auto &hash : hashes) {
        add_entry(blob, hash, 4);
    }
    ASSERT_EQ(crt_bundle_init(blob.data(), blob.size()), 0);
    std::vector<uint8_t> two = name_hash("root two");
    // Where the pair lands depends on the digests, so its position is computed. If the equal
    // hashes sit at 1 and 2 the answer must be 1; a search that stopped at whichever match it met
    // first could answer 2.
    int first_two = (int)(std::find(hashes.begin(), hashes.end(), two) - hashes.begin());
    uint8_t digest[32];
    const std::string name = "root two";
    EXPECT_EQ(crt_bundle_find(reinterpret_cast<const uint8_t *>(name.data()), name.size(), digest), first_two);
    EXPECT_EQ(memcmp(digest, two.data(), 8), 0);
    const std::string missing = "no such root";
    // A name without an entry gives -1, since 0 is a valid position.
    EXPECT_EQ(crt_bundle_find(reinterpret_cast<const uint8_t *>(missing.data()), missing.size(), digest), -1);
}

TEST_F(CrtBundle, AVerifyWithoutIndexFails) {
    crt_bundle_detach(nullptr);
    mbedtls_x509_crt crt;
    // An empty certificate is enough, as both outcomes here are settled by the flags and the
    // absent index.
    mbedtls_x509_crt_init(&crt);
    uint32_t flags = MBEDTLS_X509_BADCERT_NOT_TRUSTED;
    testing::internal::CaptureStdout();
    EXPECT_EQ(crt_verify_callback(nullptr, &crt, 0, &flags), MBEDTLS_ERR_X509_FATAL_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x509-crt-bundle:No certificates in bundle\n");
    // Any other fault is not the bundle's to judge.
    flags = MBEDTLS_X509_BADCERT_NOT_TRUSTED | MBEDTLS_X509_BADCERT_EXPIRED;
    // A return of 0 does not accept the certificate. The flags are left as they were, and mbedtls
    // fails the verification while any of them is set.
    EXPECT_EQ(crt_verify_callback(nullptr, &crt, 0, &flags), 0);
    EXPECT_EQ(flags, (uint32_t)(MBEDTLS_X509_BADCERT_NOT_TRUSTED | MBEDTLS_X509_BADCERT_EXPIRED));
    mbedtls_x509_crt_free(&crt);
}

} // namespace

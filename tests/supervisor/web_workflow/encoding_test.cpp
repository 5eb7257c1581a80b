// Base64 in place and JSON escaping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "supervisor/shared/web_workflow/base64.h"
#include "supervisor/shared/web_workflow/json_escape.h"

namespace {

// Runs the in-place Base64 encoder and the JSON escaper over small tables of inputs and expected
// outputs, with the buffer sizes at their exact edges. The Base64 tests go through one helper that
// copies the input into a zeroed 256-byte buffer and passes a limit, which must not exceed those
// 256 bytes. On refusal it returns a "refused:" prefix and the buffer's first bytes, so one string
// comparison shows both the refusal and that the input is untouched. The JSON tests call the
// escaper directly and check its text, its NUL and its returned length.
std::string encode(const std::string &in, size_t limit) {
    char buf[256] = {};
    memcpy(buf, in.data(), in.size());
    if (!_base64_in_place(buf, in.size(), limit)) {
        return "refused:" + std::string(buf, in.size());
    }
    return buf;
}

// Lengths 0 to 6 cover both paddings: one leftover byte gives "==", two give "=". The last case
// has high bytes, FF FE FD, which split into the 6-bit values 63, 63, 59, 61, so "//79"; a
// sign-extended char would spoil them.
TEST(Base64, Rfc4648VectorsInPlace) {
    const struct {
        const char *in, *out;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
    for (const auto &c : cases) {
        EXPECT_EQ(encode(c.in, 64), c.out) << "input " << c.in;
    }
}

TEST(Base64, TooSmallALimitLeavesTheBufferAlone) {
    // The limit counts the NUL: 6 bytes make two groups of four characters, so 8 is one short and
    // 9 is the smallest that works.
    EXPECT_EQ(encode("foobar", 8), "refused:foobar") << "8 characters need 9 bytes";
    EXPECT_EQ(encode("foobar", 9), "Zm9vYmFy");
}

TEST(Base64, CredentialOfTheLongestPasswordFitsItsBuffer) {
    // ":" and 62 characters: 63 bytes, 84 encoded, 85 with the NUL.
    std::string credential = ":" + std::string(62, 'p');
    std::string encoded = encode(credential, 85);
    EXPECT_EQ(encoded.size(), 84u);
    EXPECT_EQ(encode(":" + std::string(44, 'x'), 85).size(), 60u) << "44 characters give 60";
}

TEST(JsonEscape, QuotesBackslashesAndControlBytesAreEscaped) {
    const struct {
        const char *in, *out;
    } cases[] = {{"code.py", "code.py"},
                 {"say \"hi\".txt", "say \\\"hi\\\".txt"},
                 {"back\\slash", "back\\\\slash"},
                 {"tab\there\nnew", "tab\\there\\nnew"},
                 {"\x01\x1f", "\\u0001\\u001f"},
                 {"caf\xc3\xa9", "caf\xc3\xa9"}};
    for (const auto &c : cases) {
        char out[json_escaped_size(32)];
        size_t n = json_escape(c.in, out);
        EXPECT_STREQ(out, c.out);
        // The returned length leaves out the NUL, as strlen does, so a caller can use it to
        // append.
        EXPECT_EQ(n, strlen(c.out));
    }
}

TEST(JsonEscape, WorstCaseFitsTheStatedSize) {
    std::string name(255, '\x01');
    std::string out(json_escaped_size(name.size()), '\0');
    EXPECT_EQ(json_escape(name.c_str(), out.data()), 255u * 6);
}

} // namespace

// The firmware's decoder against the catalogue: every generated record must
// expand to exactly the text the catalogue gives for its name.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "py/qstr.h"
#include "py/translate.h"

namespace {

struct entry_t {
    const char *name;
    ql_rom_error_text_t text;
};

#define QL_MSG_ENTRY(name) {#name, QL_MSG(name)},
const entry_t entries[] = {QL_MSG_TABLE_ENTRIES};
#undef QL_MSG_ENTRY

// Reads the catalogue the way the build does: NAME "TEXT" per line, with the
// escapes \n \r \t \\ \" in TEXT; blank lines and # comments skipped.
std::map<std::string, std::string> read_catalogue(const char *path, std::string *error) {
    std::map<std::string, std::string> messages;
    std::ifstream in(path);
    if (!in) {
        *error = std::string("cannot open ") + path;
        return messages;
    }
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        size_t name_end = line.find_first_of(" \t", start);
        size_t quote = line.find('"', name_end);
        size_t close = line.rfind('"');
        if (name_end == std::string::npos || quote == std::string::npos || close <= quote) {
            *error = "line " + std::to_string(lineno) + " is not NAME \"TEXT\"";
            return messages;
        }
        std::string text;
        for (size_t i = quote + 1; i < close; ++i) {
            char ch = line[i];
            if (ch == '\\' && i + 1 < close) {
                ch = line[++i];
                ch = ch == 'n' ? '\n' : ch == 'r' ? '\r' : ch == 't' ? '\t' : ch;
            }
            text += ch;
        }
        messages[line.substr(start, name_end - start)] = text;
    }
    return messages;
}

// Expands into a heap block of exactly decompress_length bytes, so that the
// sanitizer build catches a write past the buffer the caller was told to make.
std::string expand(ql_rom_error_text_t text, bool *terminated) {
    std::vector<char> buf(decompress_length(text));
    char *answer = decompress(text, buf.data());
    *terminated = answer == buf.data() && buf.back() == '\0';
    return std::string(buf.data(), buf.size() - 1);
}

class Decompress : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Interned-string escapes read the constant pools.
        qstr_init();
    }
};

TEST_F(Decompress, EveryMessageExpandsToItsCatalogueText) {
    std::string error;
    std::map<std::string, std::string> catalogue = read_catalogue(BK_MESSAGES_FILE, &error);
    ASSERT_TRUE(error.empty()) << BK_MESSAGES_FILE << ": " << error;
    EXPECT_EQ(std::size(entries), catalogue.size()) << "the build's messages and the catalogue differ in number";
    for (const entry_t &e : entries) {
        auto it = catalogue.find(e.name);
        ASSERT_NE(it, catalogue.end()) << "QL_MSG_" << e.name << " is not in the catalogue";
        EXPECT_EQ(decompress_length(e.text), it->second.size() + 1) << "wrong buffer size for " << e.name;
        bool terminated = false;
        EXPECT_EQ(expand(e.text, &terminated), it->second) << "message " << e.name << " expands wrongly";
        EXPECT_TRUE(terminated) << "message " << e.name << " is not returned NUL-terminated in the buffer";
    }
}

TEST_F(Decompress, EmptyRecordReadsNoBits) {
    // One byte only: reading any bit of a stream would overrun it.
    static const uint8_t empty[] = {0};
    ql_rom_error_text_t text = reinterpret_cast<ql_rom_error_text_t>(empty);
    EXPECT_EQ(decompress_length(text), 1);
    bool terminated = false;
    EXPECT_EQ(expand(text, &terminated), "");
    EXPECT_TRUE(terminated);
}

TEST_F(Decompress, SerialWriteCompressedPrintsTheExpandedText) {
    ASSERT_GT(std::size(entries), 0u);
    bool terminated = false;
    std::string expected = expand(entries[0].text, &terminated);
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    serial_write_compressed(entries[0].text);
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
}

} // namespace

// Interned strings: hashing, numbering of constant and run-time pools.
#include "tests/core/core_fixture.h"

#include <cstring>
#include <string>

namespace {

using Qstr = CoreTest;

TEST_F(Qstr, HashAndFixedNumbers) {
    // With no bytes to mix in, the hash is just its starting value, 5.
    EXPECT_EQ(qstr_compute_hash((const uint8_t *)"", 0), 5);
    // Find a text whose computed hash byte is 0: it must be stored as 1.
    std::string zero;
    for (int i = 0; i < 100000 && zero.empty(); ++i) {
        std::string s = "k" + std::to_string(i);
        // Repeats the hash by hand, cut to eight bits at each step. For "k" (107): 5 * 33 is 165,
        // and 165 ^ 107 is 206; the digits then carry on from 206.
        uint8_t h = 5;
        for (unsigned char c : s) {
            h = (uint8_t)((h * 33) ^ c);
        }
        if (h == 0) {
            zero = s;
        }
    }
    // Without a match the text would be empty and hash to 5, which says nothing about the zero
    // rule.
    ASSERT_FALSE(zero.empty());
    EXPECT_EQ(qstr_compute_hash((const uint8_t *)zero.data(), zero.size()), 1);
    EXPECT_STREQ(qstr_str(7), "<module>");
    EXPECT_EQ(qstr_len(3), 1u);
    EXPECT_STREQ(qstr_str(QL_QSTR__0x0a_), "\n");
    // These counts and the numbers above are pinned on purpose: adding or moving a static string
    // shifts them and fails here.
    EXPECT_EQ(QL_QSTRnumber_of_static, 217u);
    EXPECT_EQ(QL_QSTRstart_of_main, 216u);
    EXPECT_EQ(qstr_find_strn("", 0), QL_QSTR_);
    EXPECT_EQ(qstr_from_strn("", 0), QL_QSTR_);
    // Constant strings are found in both pools.
    EXPECT_EQ(qstr_find_strn("__init__", 8), QL_QSTR___init__);
    EXPECT_EQ(qstr_find_strn("pystack exhausted", 17), QL_QSTR_pystack_space_exhausted);
    EXPECT_EQ(qstr_hash(QL_QSTR_), 5);
}

// Run-time strings are numbered straight on from the constant ones. The first pool has room for
// 20; the 21st name opens a second pool of 40, and numbering runs on across the boundary, so a
// number alone is enough to find its pool.
TEST_F(Qstr, RunTimePoolsGrowByDoubling) {
    qstr first = qstr_from_str("brand new name 0");
    EXPECT_EQ(first, (qstr)QL_QSTRnumber_of);
    EXPECT_EQ(QL_STATE_VM(last_pool)->alloc, 20u);
    for (int i = 1; i < 20; ++i) {
        EXPECT_EQ(qstr_from_str(("brand new name " + std::to_string(i)).c_str()), first + i);
    }
    EXPECT_EQ(QL_STATE_VM(last_pool)->alloc, 20u);
    qstr q21 = qstr_from_str("brand new name 20");
    EXPECT_EQ(q21, first + 20);
    EXPECT_EQ(QL_STATE_VM(last_pool)->alloc, 40u);
    // Interning the same bytes again gives the same number and no growth.
    size_t len_before = QL_STATE_VM(last_pool)->len;
    EXPECT_EQ(qstr_from_str("brand new name 3"), first + 3);
    EXPECT_EQ(QL_STATE_VM(last_pool)->len, len_before);
    EXPECT_STREQ(qstr_str(first + 7), "brand new name 7");
    size_t len;
    const uint8_t *data = qstr_data(q21, &len);
    EXPECT_EQ(std::string((const char *)data, len), "brand new name 20");

    // After a reset the run-time names are unknown (a lookup answers 0) and the next new string
    // takes the first run-time number again, so numbers must not be kept across a reset.
    qstr_reset();
    EXPECT_EQ(qstr_find_strn("brand new name 3", 16), 0u);
    EXPECT_EQ(qstr_from_str("another run"), (qstr)QL_QSTRnumber_of);
}

// 255 bytes is the longest name that can be interned; one more raises instead of being cut short.
TEST_F(Qstr, LengthLimit) {
    std::string s255(255, 'x');
    std::string s256(256, 'y');
    qstr q = qstr_from_strn(s255.data(), s255.size());
    EXPECT_EQ(qstr_len(q), 255u);
    ql_obj_t exc = catch_exception([&] { qstr_from_strn(s256.data(), s256.size()); });
    EXPECT_EQ(exception_text(exc), "RuntimeError: name too long\n");
}

TEST_F(Qstr, TextsSurviveCollection) {
    // These copies are separate from the interned bytes, so the comparison after the collection
    // would show a text that had been freed or overwritten. The test itself keeps only numbers,
    // not pointers, to the interned texts.
    std::string names[50];
    qstr numbers[50];
    for (int i = 0; i < 50; ++i) {
        names[i] = "collected name number " + std::to_string(i * 7919);
        numbers[i] = qstr_from_str(names[i].c_str());
    }
    gc_collect();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(qstr_str(numbers[i]), names[i]);
        EXPECT_EQ(qstr_find_strn(names[i].data(), names[i].size()), numbers[i]);
    }
}

// Enough run-time strings to pass every growth of the lookup index and its
// capacity (later numbers are found through their pools), then a restart.
TEST_F(Qstr, LookupAcrossManyPoolsAndRestart) {
    constexpr int kCount = 34000;
    char text[8];
    // Writes into the shared text buffer, so each call replaces the name before it. The offset
    // keeps every name at six hex digits (name(5) is "100005"), which fits the eight bytes with
    // the terminator.
    auto name = [&](int i) { return (size_t)snprintf(text, sizeof text, "%x", i + 0x100000); };
    for (int i = 0; i < kCount; ++i) {
        size_t len = name(i);
        ASSERT_EQ(qstr_from_strn(text, len), (qstr)QL_QSTRnumber_of + i);
    }
    gc_collect();
    for (int i = 0; i < kCount; i += 7) {
        size_t len = name(i);
        EXPECT_EQ(qstr_find_strn(text, len), (qstr)QL_QSTRnumber_of + i) << text;
        EXPECT_EQ(qstr_from_strn(text, len), (qstr)QL_QSTRnumber_of + i) << text;
    }
    // This name is one past the last interned, so it must be missing even with the index full.
    size_t len = name(kCount);
    EXPECT_EQ(qstr_find_strn(text, len), 0u);
    EXPECT_EQ(qstr_find_strn("__init__", 8), QL_QSTR___init__);
    EXPECT_EQ(qstr_find_strn("pystack exhausted", 17), QL_QSTR_pystack_space_exhausted);

    qstr_reset();
    // This name had the sixth run-time number before the reset. It must now be unknown, then
    // receive the first number, which a stale index entry would get wrong.
    len = name(5);
    EXPECT_EQ(qstr_find_strn(text, len), 0u);
    EXPECT_EQ(qstr_find_strn("__init__", 8), QL_QSTR___init__);
    EXPECT_EQ(qstr_from_strn(text, len), (qstr)QL_QSTRnumber_of);
    EXPECT_EQ(qstr_find_strn(text, len), (qstr)QL_QSTRnumber_of);
}

} // namespace

// Growable byte strings: the growth rule, UTF-8 encoding, editing.
#include "tests/core/core_fixture.h"

#include <string>
#include <vector>

namespace {

using Vstr = CoreTest;

std::string contents(vstr_t *v) {
    return std::string(v->buf, v->len);
}

TEST_F(Vstr, GrowthLeavesSpareBytes) {
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u);
    vstr_add_byte(&v, 'a');
    EXPECT_EQ(v.alloc, 1u);
    vstr_add_byte(&v, 'b');
    EXPECT_EQ(v.alloc, 24u);
    vstr_t w;
    vstr_init(&w, 10);
    vstr_add_strn(&w, "0123456789", 10);
    vstr_add_strn(&w, "abcde", 5);
    EXPECT_EQ(w.alloc, 32u);
    EXPECT_EQ(contents(&w), "0123456789abcde");
    // A terminator on a full buffer grows it by exactly one byte.
    vstr_t x;
    vstr_init(&x, 24);
    vstr_add_len(&x, 24);
    vstr_null_terminated_str(&x);
    EXPECT_EQ(x.alloc, 25u);
    EXPECT_EQ(x.len, 24u);
    vstr_null_terminated_str(&x);
    EXPECT_EQ(x.alloc, 25u);
}

TEST_F(Vstr, CodePointsAreEncodedAsUtf8) {
    struct Case {
        uint32_t ch;
        std::string bytes;
    };
    const Case cases[] = {
        {0x7f, "\x7f"}, {0x80, "\xc2\x80"}, {0x800, "\xe0\xa0\x80"}, {0x10000, "\xf0\x90\x80\x80"},
        {0x10ffff, "\xf4\x8f\xbf\xbf"}, {0xd800, "\xed\xa0\x80"},
    };
    for (const Case &c : cases) {
        vstr_t v;
        vstr_init(&v, 0);
        vstr_add_char(&v, c.ch);
        EXPECT_EQ(contents(&v), c.bytes) << std::hex << c.ch;
    }
}

TEST_F(Vstr, Editing) {
    struct Cut {
        size_t pos, n;
        std::string result;
    };
    const Cut cuts[] = {{2, 100, "ab"}, {1, 2, "adef"}, {6, 1, "abcdef"}, {9, 1, "abcdef"}, {0, 6, ""}};
    for (const Cut &c : cuts) {
        vstr_t v;
        vstr_init(&v, 0);
        vstr_add_str(&v, "abcdef");
        vstr_cut_out_bytes(&v, c.pos, c.n);
        EXPECT_EQ(contents(&v), c.result) << "cut " << c.n << " at " << c.pos;
    }
    vstr_t v;
    vstr_init(&v, 0);
    vstr_add_str(&v, "abc");
    char *gap = vstr_ins_blank_bytes(&v, 99, 3);
    EXPECT_EQ(gap, v.buf + 3);
    memcpy(gap, "xyz", 3);
    EXPECT_EQ(contents(&v), "abcxyz");
    memcpy(vstr_ins_blank_bytes(&v, 1, 2), "__", 2);
    EXPECT_EQ(contents(&v), "a__bcxyz");
    vstr_cut_tail_bytes(&v, 100);
    EXPECT_EQ(v.len, 0u);
    // Appending a part of the buffer to itself survives the buffer moving.
    vstr_add_str(&v, "0123456789");
    for (int i = 0; i < 5; ++i) {
        vstr_add_strn(&v, v.buf, v.len);
    }
    EXPECT_EQ(v.len, 320u);
    EXPECT_EQ(contents(&v).substr(300), "01234567890123456789");
}

TEST_F(Vstr, FixedBuffersNeverGrow) {
    char buf[4];
    vstr_t v;
    vstr_init_fixed_buf(&v, 4, buf);
    vstr_add_strn(&v, "abcd", 4);
    ql_obj_t exc = catch_exception([&] { vstr_add_byte(&v, 'e'); });
    EXPECT_EQ(exception_text(exc), "RuntimeError: \n");
    EXPECT_EQ(contents(&v), "abcd");
    exc = catch_exception([&] { vstr_null_terminated_str(&v); });
    EXPECT_TRUE(ql_obj_is_type(exc, &ql_type_RuntimeError));
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);
    // A print sink over a vstr collects what is printed.
    vstr_t out;
    ql_print_t print;
    vstr_init_print(&out, 4, &print);
    ql_printf(&print, "%d-%s", 12, "ab");
    EXPECT_EQ(contents(&out), "12-ab");
}

// Bytes added in runs stepwise grow the buffer at the same points and by the
// same steps as one byte at a time, whatever the starting room; a print
// sink that is not a growable string still gets one write per byte.
TEST_F(Vstr, StepwiseRunsGrowAsSingleBytes) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += (char)('a' + i % 26);
    }
    for (size_t start_alloc : {1u, 7u, 16u, 24u, 33u}) {
        vstr_t one, runs;
        vstr_init(&one, start_alloc);
        vstr_init(&runs, start_alloc);
        size_t at = 0;
        for (size_t chunk : {0u, 1u, 5u, 17u, 24u, 3u, 64u, 100u}) {
            for (size_t i = 0; i < chunk; ++i) {
                vstr_add_byte(&one, (uint8_t)text[at + i]);
            }
            vstr_add_bytes_stepwise(&runs, text.data() + at, chunk);
            at += chunk;
            EXPECT_EQ(runs.alloc, one.alloc) << start_alloc << " " << at;
            EXPECT_EQ(contents(&runs), contents(&one));
        }
    }

    struct Sink {
        std::vector<size_t> writes;
    } sink;
    ql_print_t print = {&sink, [](void *data, const char *, size_t len) {
                            static_cast<Sink *>(data)->writes.push_back(len);
                        }};
    vstr_print_bytes_stepwise(&print, "abc", 3);
    EXPECT_EQ(sink.writes, std::vector<size_t>({1, 1, 1}));
    vstr_t v;
    ql_print_t to_vstr;
    vstr_init_print(&v, 2, &to_vstr);
    vstr_print_bytes_stepwise(&to_vstr, "abcdef", 6);
    EXPECT_EQ(contents(&v), "abcdef");
}

} // namespace

// The methods of str and bytes, called as a program calls them: looked up
// in the type's locals dict and called through the method object.
#include <string>
#include <vector>

#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/text/text_util.h"

namespace {

using Methods = CoreTest;

ql_int_t int_of(ql_obj_t o) {
    return ql_obj_get_int(o);
}

// The texts of a list or tuple of strings, "|" between them.
std::string texts(ql_obj_t seq) {
    // Works for a list and a tuple alike, so the tests of partition can use it as well as those of
    // split.
    ql_obj_items_t items = ql_obj_get_items(seq);
    size_t len = items.size();
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        // An empty item still gets its bar, so "a|" means "a" and then an empty text. An empty
        // sequence and one holding a single empty text both give "", so the tests check the length
        // where that matters.
        out += (i ? "|" : "") + text_of(items[i]);
    }
    return out;
}

ql_obj_t list_of(std::initializer_list<ql_obj_t> items) {
    return ql_obj_new_list(items.size(), items.begin());
}

ql_obj_t tuple_of(std::initializer_list<ql_obj_t> items) {
    return ql_obj_new_tuple(items.size(), items.begin());
}

TEST_F(Methods, FindFamily) {
    ql_obj_t s = str("abcabc");
    EXPECT_EQ(int_of(call(s, "find", {str("c")})), 2);
    EXPECT_EQ(int_of(call(s, "rfind", {str("c")})), 5);
    // The search starts at 3, but the result still counts from the start of the text.
    EXPECT_EQ(int_of(call(s, "find", {str("c"), I(3)})), 5);
    // A negative start counts from the end: -1 in six characters is position 5, where the last "c"
    // stands.
    EXPECT_EQ(int_of(call(s, "find", {str("c"), I(-1)})), 5);
    // None leaves the start at its default, and the end is exclusive, so the "c" at 2 is just out
    // of range.
    EXPECT_EQ(int_of(call(s, "find", {str("c"), ql_const_none, I(2)})), -1);
    EXPECT_EQ(int_of(call(s, "find", {str("x")})), -1);
    EXPECT_EQ(int_of(call(s, "index", {str("b")})), 1);
    EXPECT_EQ(int_of(call(s, "rindex", {str("b")})), 4);
    EXPECT_EQ(int_of(call(str("abc"), "find", {str("")})), 0);
    // An empty text matches at every position, so searching from the right finds it at the very
    // end.
    EXPECT_EQ(int_of(call(str("abc"), "rfind", {str("")})), 3);
    // A start beyond the end leaves nothing to search: the answer is -1, not an error.
    EXPECT_EQ(int_of(call(str("abc"), "find", {str("b"), I(2), I(1)})), -1);
    EXPECT_EQ(int_of(call(str("h\xc3\xa9llo"), "find", {str("l")})), 2) << "a character position";
    EXPECT_EQ(int_of(call(str("h\xc3\xa9llo"), "find", {str("l"), I(3)})), 3) << "start counts characters";
    EXPECT_EQ(int_of(call(bytes("h\xc3\xa9llo"), "find", {bytes("l")})), 3) << "bytes count bytes";
    // An integer searches for one byte value, 98 being 'b'. Values outside 0 to 255 are refused
    // below, not cut down to a byte.
    EXPECT_EQ(int_of(call(bytes("abc"), "find", {I(98)})), 1);
    EXPECT_EQ(raised([&] { call(s, "index", {str("x")}); }), "ValueError: substring not found");
    EXPECT_EQ(raised([&] { call(s, "rindex", {str("a"), I(1), I(3)}); }), "ValueError: substring not found");
    EXPECT_EQ(raised([] { call(bytes("abc"), "find", {I(256)}); }), "ValueError: bytes value out of range");
    EXPECT_EQ(raised([] { call(bytes("abc"), "find", {I(-1)}); }), "ValueError: bytes value out of range");
    EXPECT_EQ(raised([] { call(str("abc"), "find", {bytes("a")}); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    EXPECT_EQ(raised([] { call(bytes("abc"), "find", {str("a")}); }),
              "TypeError: can't convert 'str' object to bytes implicitly");
    EXPECT_EQ(raised([] { call(str("abc"), "find"); }), "TypeError: function missing 1 required positional arguments");
}

TEST_F(Methods, Count) {
    // Matches do not overlap: after the one at 0 the search goes on at 2, which gives two and not
    // three.
    EXPECT_EQ(int_of(call(str("aaaa"), "count", {str("aa")})), 2);
    // The empty text matches before each character and at the end, so the count is the length plus
    // one.
    EXPECT_EQ(int_of(call(str("abc"), "count", {str("")})), 4);
    EXPECT_EQ(int_of(call(str("\xc3\xa9\xc3\xa9"), "count", {str("")})), 3);
    EXPECT_EQ(int_of(call(bytes("\x80\x80"), "count", {bytes("")})), 1) << "continuation bytes do not count";
    // The match at 1 starts before the range and does not count; the one at 4 does.
    EXPECT_EQ(int_of(call(str("abcabc"), "count", {str("bc"), I(2)})), 1);
    EXPECT_EQ(int_of(call(str("abc"), "count", {str(""), I(2), I(1)})), 0) << "an inverted range is empty";
    EXPECT_EQ(int_of(call(str("\xc3\xa9x\xc3\xa9"), "count", {str("\xc3\xa9")})), 2);
    // Unlike find, count does not take an integer as a byte value.
    EXPECT_EQ(raised([] { call(bytes("abc"), "count", {I(98)}); }),
              "TypeError: can't convert 'int' object to str implicitly");
}

TEST_F(Methods, Join) {
    EXPECT_EQ(text_of(call(str(","), "join", {list_of({str("a"), str("b")})})), "a,b");
    EXPECT_EQ(text_of(call(str(","), "join", {tuple_of({str("a")})})), "a");
    EXPECT_EQ(text_of(call(str("--"), "join", {str("abc")})), "a--b--c") << "any iterable, through a list";
    // Compared as objects: an empty result has to be the interned empty string itself.
    EXPECT_EQ(call(str(","), "join", {list_of({})}), QL_OBJ_NEW_QSTR(QL_QSTR_));
    // The joined text happens to be an interned one, so the interned string must come back,
    // although neither part is it.
    EXPECT_EQ(call(str(""), "join", {list_of({str("s"), str("tr")})}), QL_OBJ_NEW_QSTR(QL_QSTR_str));
    ql_obj_t b = call(bytes(","), "join", {list_of({bytes("a"), bytes("b")})});
    EXPECT_EQ(repr(b), "b'a,b'");
    EXPECT_EQ(raised([] { call(str(","), "join", {list_of({str("a"), I(1)})}); }),
              "TypeError: join expects a list of str/bytes objects consistent with self object");
    EXPECT_EQ(raised([] { call(bytes(","), "join", {list_of({str("a")})}); }),
              "TypeError: join expects a list of str/bytes objects consistent with self object");
}

TEST_F(Methods, Splitlines) {
    // Holds all three line ends; "\r\n" has to count as one, or an empty line would appear between
    // "b" and "c".
    ql_obj_t s = str("a\nb\r\nc\rd");
    EXPECT_EQ(texts(call(s, "splitlines")), "a|b|c|d");
    EXPECT_EQ(texts(call(s, "splitlines", {ql_const_true})), "a\n|b\r\n|c\r|d");
    EXPECT_EQ(texts(call(s, "splitlines", {}, {{"keepends", ql_const_true}})), "a\n|b\r\n|c\r|d");
    // A line end closes its line and opens no new one, so nothing empty follows "a". Line ends at
    // the front do give empty lines, as the "||x" below shows.
    EXPECT_EQ(texts(call(str("a\n"), "splitlines")), "a");
    EXPECT_EQ(texts(call(str("a\r"), "splitlines", {ql_const_true})), "a\r");
    EXPECT_EQ(texts(call(str("\n\nx"), "splitlines")), "||x");
    // Checked by length, since the joined texts could not tell no lines from one empty line.
    EXPECT_EQ(ql_obj_len(call(str(""), "splitlines")), QL_OBJ_NEW_SMALL_INT(0));
    EXPECT_EQ(repr(call(bytes("x\ny"), "splitlines")), "[b'x', b'y']");
}

TEST_F(Methods, Strip) {
    EXPECT_EQ(text_of(call(str("  x  "), "strip")), "x");
    // Every ASCII white space character is in the run at the front; the form feed behind the x
    // stays, as lstrip works on one side only.
    EXPECT_EQ(text_of(call(str(" \t\n\r\v\fx\f"), "lstrip")), "x\f");
    EXPECT_EQ(text_of(call(str(" x \n"), "rstrip")), " x");
    EXPECT_EQ(text_of(call(str("xyx"), "strip", {str("x")})), "y");
    // The argument is a set of characters, not a prefix or suffix: both a and b go from each end,
    // in whatever order they stand.
    EXPECT_EQ(text_of(call(str("abcba"), "strip", {str("ab")})), "c");
    ql_obj_t same = str("abc");
    EXPECT_EQ(call(same, "strip"), same) << "nothing removed: the receiver itself";
    // When everything is removed, the result is the interned empty string for a str and the shared
    // empty object for bytes.
    EXPECT_EQ(call(str("   "), "strip"), QL_OBJ_NEW_QSTR(QL_QSTR_));
    EXPECT_EQ(call(str("   "), "rstrip"), QL_OBJ_NEW_QSTR(QL_QSTR_));
    EXPECT_EQ(call(bytes("  "), "strip"), ql_const_empty_bytes);
    EXPECT_EQ(text_of(call(bytes("\xa0x\xa0"), "strip")), "\xa0x\xa0") << "white space is ASCII only";
    EXPECT_EQ(raised([] { call(str("x"), "strip", {bytes("x")}); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    // A str's set holds whole characters: one sharing a byte of its
    // encoding with a character of the text leaves that character whole.
    EXPECT_EQ(text_of(call(str("\xc2\xa9"), "strip", {str("\xc3\xa9")})), "\xc2\xa9");
    EXPECT_EQ(text_of(call(str("\xc3\xa9x\xc3\xa9"), "strip", {str("\xc3\xa9")})), "x");
    // The set is the bytes c3 and a9, so the trailing a9 goes and c2 is left, which splits the
    // character. The same texts as str above stay whole.
    EXPECT_EQ(text_of(call(bytes("\xc2\xa9"), "strip", {bytes("\xc3\xa9")})), "\xc2") << "bytes strip bytes";
}

TEST_F(Methods, Replace) {
    // An empty old text matches before each character and at the end, so three characters get four
    // dashes.
    EXPECT_EQ(text_of(call(str("abc"), "replace", {str(""), str("-")})), "-a-b-c-");
    // The limit counts from the left, and the rest of the text is copied unchanged.
    EXPECT_EQ(text_of(call(str("abc"), "replace", {str(""), str("-"), I(2)})), "-a-bc");
    EXPECT_EQ(text_of(call(str("aaa"), "replace", {str("a"), str("b"), I(2)})), "bba");
    // A negative limit means no limit. The result is longer than the text here, so its size has to
    // be worked out from the number of matches.
    EXPECT_EQ(text_of(call(str("aaa"), "replace", {str("a"), str("bc"), I(-1)})), "bcbcbc");
    EXPECT_EQ(text_of(call(str("a.b.c"), "replace", {str("."), str("")})), "abc");
    EXPECT_EQ(text_of(call(bytes("a\xffz"), "replace", {bytes(""), bytes("-")})), "-a-\xff-z-");
    // Empty old in a str inserts between characters, never inside one.
    EXPECT_EQ(text_of(call(str("\xc3\xa9x"), "replace", {str(""), str("-")})), "-\xc3\xa9-x-");
    ql_obj_t s = str("abc");
    // Three ways to replace nothing: the old text is absent, the limit is 0, or the old text is
    // longer than the whole. Each gives back the receiver itself and no copy.
    EXPECT_EQ(call(s, "replace", {str("x"), str("y")}), s);
    EXPECT_EQ(call(s, "replace", {str("b"), str("y"), I(0)}), s);
    EXPECT_EQ(call(s, "replace", {str("abcd"), str("y")}), s);
    EXPECT_EQ(raised([] { call(str("abc"), "replace", {str("a"), bytes("b")}); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
}

TEST_F(Methods, Partition) {
    EXPECT_EQ(texts(call(str("a,b,c"), "partition", {str(",")})), "a|,|b,c");
    EXPECT_EQ(texts(call(str("a,b,c"), "rpartition", {str(",")})), "a,b|,|c");
    ql_obj_t s = str("abc");
    // With no match partition puts the whole text first, and it is the receiver itself; rpartition
    // puts it last. The other two parts are empty.
    ql_obj_t p = call(s, "partition", {str(",")});
    EXPECT_EQ(texts(p), "abc||");
    EXPECT_EQ(ql_obj_to_ptr<ql_obj_tuple_t>(p)->items[0], s);
    EXPECT_EQ(texts(call(s, "rpartition", {str(",")})), "||abc");
    ql_obj_t bp = call(bytes("abc"), "partition", {bytes(",")});
    EXPECT_EQ(ql_obj_to_ptr<ql_obj_tuple_t>(bp)->items[2], ql_const_empty_bytes);
    EXPECT_EQ(raised([] { call(str("abc"), "partition", {str("")}); }), "ValueError: empty separator");
    EXPECT_EQ(raised([] { call(str("abc"), "rpartition", {bytes(",")}); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
}

TEST_F(Methods, Center) {
    // Three spaces are left over and the odd one goes to the left. The "^" alignment of format
    // puts it on the right instead, so the two cannot share their padding sum as it stands.
    EXPECT_EQ(text_of(call(str("ab"), "center", {I(5)})), "  ab ");
    ql_obj_t s = str("ab");
    // A width below the length never cuts the text; the receiver comes back.
    EXPECT_EQ(call(s, "center", {I(1)}), s);
    // The width counts characters: one two-byte character gets two spaces, giving three characters
    // in four bytes.
    ql_obj_t e = call(str("\xc3\xa9"), "center", {I(3)});
    EXPECT_EQ(text_of(e), " \xc3\xa9 ");
    EXPECT_EQ(ql_obj_len(e), QL_OBJ_NEW_SMALL_INT(3));
    // rfind with position 0 checks only that the text begins with "MemoryError"; the rest of the
    // message is left open.
    EXPECT_EQ(raised([] { call(str("ab"), "center", {I(-1)}); }).rfind("MemoryError", 0), 0u);
}

TEST_F(Methods, CaseAndClasses) {
    EXPECT_EQ(text_of(call(str("aBc1"), "upper")), "ABC1");
    EXPECT_EQ(text_of(call(str("aBc1"), "lower")), "abc1");
    EXPECT_EQ(text_of(call(str("\xc3\x89"), "lower")), "\xc3\x89") << "ASCII letters only";
    EXPECT_EQ(repr(call(bytes("Ab"), "upper")), "b'AB'");
    struct Case {
        const char *text;
        const char *method;
        bool result;
    };
    // The empty text is false for the methods tried on it. isupper and islower skip characters
    // that are not letters but need at least one letter, so "A1" is upper and "1" is not. Only
    // ASCII counts: the accented letter is not alphabetic, and the no-break space is not white
    // space.
    const Case cases[] = {
        {"", "isdigit", false},     {"123", "isdigit", true}, {"12a", "isdigit", false},
        {"A1", "isupper", true},    {"1", "isupper", false},  {"Ab", "isupper", false},
        {"ab1", "islower", true},   {"", "islower", false},   {"\xc3\xa9", "isalpha", false},
        {"abZ", "isalpha", true},   {" \t\n", "isspace", true}, {" x", "isspace", false},
        {"\xc2\xa0", "isspace", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(call(str(c.text), c.method), ql_obj_new_bool(c.result)) << c.method << " of " << c.text;
    }
}

TEST_F(Methods, EncodeDecode) {
    ql_obj_t e = call(str("\xc3\xa9"), "encode");
    EXPECT_EQ(repr(e), "b'\\xc3\\xa9'");
    // The error is raised without a message, so nothing follows the colon and the blank.
    EXPECT_EQ(raised([] { call(str("\xc3\xa9"), "encode", {str("ascii")}); }), "UnicodeError: ");
    EXPECT_EQ(text_of(call(bytes("\xc3\xa9"), "decode")), "\xc3\xa9");
    EXPECT_EQ(text_of(call(bytes("ab"), "decode", {str("ascii"), str("ignore")})), "ab");
    // 0xff cannot occur in UTF-8, so decoding has to check the bytes before it makes a str of
    // them.
    EXPECT_EQ(raised([] { call(bytes("\xff"), "decode"); }), "UnicodeError: ");
}

TEST_F(Methods, HexAndFromhex) {
    EXPECT_EQ(text_of(call(bytes("\x01\xab"), "hex")), "01ab");
    // The separator goes between bytes only, never after the last one.
    EXPECT_EQ(text_of(call(bytes("\x01\xab\xff"), "hex", {str(":")})), "01:ab:ff");
    EXPECT_EQ(text_of(call(bytes("\x01\xab"), "hex", {bytes("-")})), "01-ab");
    EXPECT_EQ(text_of(call(bytes("\x01\xab"), "hex", {str("::")})), "01:ab") << "one separator byte";
    EXPECT_EQ(text_of(call(bytes("\x01\xab"), "hex", {str("")})), "01ab") << "an empty separator adds none";
    EXPECT_EQ(call(bytes(""), "hex"), QL_OBJ_NEW_QSTR(QL_QSTR_));
    // Only one byte of the separator is used, and the first half of a two-byte character alone
    // would make the result invalid text.
    EXPECT_EQ(raised([] { call(bytes("\x01\xab"), "hex", {str("\xc3\xa9")}); }), "UnicodeError: ");
    EXPECT_EQ(raised([] { call(bytes("\x01"), "hex", {I(1)}); }),
              "TypeError: can't convert 'int' object to str implicitly");
    ql_obj_t hex_args[1] = {bytes("\xfe")};
    // Called directly, because the last argument picks the type of the result; through the method
    // above it is a str.
    ql_obj_t x = ql_obj_bytes_hex(1, hex_args, &ql_type_bytes);
    EXPECT_EQ(repr(x), "b'fe'");

    // fromhex is a class method: through an instance it receives the class.
    ql_obj_t b = bytes("x");
    // White space is skipped between pairs of digits. The next line has it in front and behind as
    // well, with a tab and mixed case.
    EXPECT_EQ(repr(call(b, "fromhex", {str("01 ab")})), "b'\\x01\\xab'");
    EXPECT_EQ(repr(call(b, "fromhex", {str(" 0A\tbC ")})), "b'\\n\\xbc'");
    EXPECT_EQ(repr(call(b, "fromhex", {bytes("41")})), "b'A'");
    EXPECT_EQ(repr(call(b, "fromhex", {str("")})), "b''");
    EXPECT_TRUE(ql_obj_is_type(ql_obj_bytes_fromhex(QL_OBJ_FROM_PTR(&ql_type_bytes), str("ff")), &ql_type_bytes));
    // A blank inside a pair is an error, in contrast to one between pairs. The odd digit left over
    // in "abc" gives the same message.
    EXPECT_EQ(raised([&] { call(b, "fromhex", {str("0 1")}); }), "ValueError: non-hex digit");
    EXPECT_EQ(raised([&] { call(b, "fromhex", {str("abc")}); }), "ValueError: non-hex digit");
    EXPECT_EQ(raised([&] { call(b, "fromhex", {str("zz")}); }), "ValueError: non-hex digit");
    EXPECT_EQ(raised([&] { call(b, "fromhex", {I(1)}); }),
              "TypeError: object with buffer protocol required");
}

TEST_F(Methods, Split) {
    struct Case {
        const char *text;
        std::vector<ql_obj_t> args;
        const char *pieces;
    };
    // Without a separator a run of white space divides once and the edges give no empty pieces;
    // with one, every occurrence divides, so "a,,b" has an empty middle. After the last permitted
    // split the rest is kept as it is, trailing blanks included ("b  c  "). A limit of 0 splits
    // nothing and -1 means no limit. The no-break space does not divide.
    const std::vector<Case> cases = {
        {"  a  b  ", {}, "a|b"},
        {"a b  c  ", {ql_const_none, I(1)}, "a|b  c  "},
        {"a b c", {ql_const_none, I(0)}, "a b c"},
        {"a b c", {ql_const_none, I(-1)}, "a|b|c"},
        {"a\xc2\xa0" "b", {}, "a\xc2\xa0" "b"},
        {"a,b,", {str(",")}, "a|b|"},
        {",a", {str(",")}, "|a"},
        {"", {str(",")}, ""},
        {"a,,b", {str(",")}, "a||b"},
        {"a<>b<>c", {str("<>"), I(1)}, "a|b<>c"},
        {"a,b,c", {str(","), I(0)}, "a,b,c"},
    };
    for (const Case &c : cases) {
        // Self, separator and limit; slots a row does not fill stay null, and the count passed
        // below tells how many are in use.
        ql_obj_t a[3] = {str(c.text), QL_OBJ_NULL, QL_OBJ_NULL};
        std::copy(c.args.begin(), c.args.end(), a + 1);
        EXPECT_EQ(texts(ql_obj_str_split(1 + c.args.size(), a)), c.pieces) << "split of " << c.text;
    }
    // An empty text gives no pieces when split on white space, but one empty piece when split on a
    // separator, two lines below.
    EXPECT_EQ(ql_obj_len(call(str(""), "split")), QL_OBJ_NEW_SMALL_INT(0));
    EXPECT_EQ(ql_obj_len(call(str("   "), "split")), QL_OBJ_NEW_SMALL_INT(0));
    EXPECT_EQ(ql_obj_len(call(str(""), "split", {str(",")})), QL_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(repr(call(bytes("a,b"), "split", {bytes(",")})), "[b'a', b'b']");
    EXPECT_EQ(raised([] { call(str("a,b"), "split", {str("")}); }), "ValueError: empty separator");
    EXPECT_EQ(raised([] { call(str("a,b"), "split", {bytes(",")}); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    EXPECT_EQ(raised([] { call(str("a,b"), "split", {str(","), str("1")}); }),
              "TypeError: can't convert str to int");
}

TEST_F(Methods, Rsplit) {
    // The limit counts from the right, so the one split falls on the last comma.
    EXPECT_EQ(texts(call(str("a,b,c"), "rsplit", {str(","), I(1)})), "a,b|c");
    EXPECT_EQ(texts(call(str("a,b"), "rsplit", {str(","), I(5)})), "a|b");
    EXPECT_EQ(texts(call(str("abc"), "rsplit", {str(","), I(0)})), "abc");
    EXPECT_EQ(texts(call(str(",a,"), "rsplit", {str(","), I(5)})), "|a|");
    // The search runs from the right and matches the last two characters, which leaves "aa" in
    // front and an empty piece behind.
    EXPECT_EQ(texts(call(str("aaaa"), "rsplit", {str("aa"), I(1)})), "aa|");
    // None works here because there is no limit; with a limit the same call raises
    // NotImplementedError below.
    EXPECT_EQ(texts(call(str("a b"), "rsplit", {ql_const_none})), "a|b");
    EXPECT_EQ(texts(call(str("a,b"), "rsplit", {str(","), I(-1)})), "a|b");
    EXPECT_EQ(texts(call(str("a,b"), "rsplit", {bytes(","), I(1)})), "a|b")
        << "the separator is read as data, whatever its type";
    EXPECT_EQ(raised([] { call(str("a b"), "rsplit", {ql_const_none, I(1)}); }),
              "NotImplementedError: rsplit(None,n)");
    EXPECT_EQ(raised([] { call(str("a b"), "rsplit", {str(""), I(1)}); }), "ValueError: empty separator");
}

TEST_F(Methods, StartsAndEndsWith) {
    ql_obj_t s = str("hello");
    EXPECT_EQ(call(s, "startswith", {str("he")}), ql_const_true);
    // A tuple holds alternatives, and one match is enough; the empty tuple on the next line
    // therefore can never match.
    EXPECT_EQ(call(s, "startswith", {tuple_of({str("x"), str("he")})}), ql_const_true);
    EXPECT_EQ(call(s, "startswith", {tuple_of({})}), ql_const_false);
    EXPECT_EQ(call(s, "endswith", {str("lo")}), ql_const_true);
    // The end is exclusive: within the first four characters the text is "hell", which ends in
    // "ll" and not in "lo".
    EXPECT_EQ(call(s, "endswith", {str("lo"), I(0), I(4)}), ql_const_false);
    EXPECT_EQ(call(s, "endswith", {str("ll"), I(0), I(4)}), ql_const_true);
    EXPECT_EQ(call(s, "startswith", {str("ll"), I(2)}), ql_const_true);
    // -3 counts from the end of the five characters and starts at 2, the same place as in the line
    // above.
    EXPECT_EQ(call(s, "startswith", {str("ll"), I(-3)}), ql_const_true);
    // A start past the end is false even for an empty prefix, which would match at any position
    // inside the text.
    EXPECT_EQ(call(s, "startswith", {str(""), I(9)}), ql_const_false);
    EXPECT_EQ(call(s, "startswith", {str("h"), I(3), I(1)}), ql_const_false);
    EXPECT_EQ(call(str("\xc3\xa9t\xc3\xa9"), "startswith", {str("t"), I(1)}), ql_const_true)
        << "start counts characters";
    EXPECT_EQ(call(bytes("abc"), "startswith", {str("ab")}), ql_const_true) << "compared byte for byte";
    EXPECT_EQ(raised([&] { call(s, "startswith", {I(1)}); }),
              "TypeError: can't convert 'int' object to str implicitly");
}

} // namespace

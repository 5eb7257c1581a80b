// str and bytes objects: creation, interning, hashing, equality, the
// operators, the constructors, and bytes indexing, iteration and printing.
#include <string>
#include <vector>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/text/text_util.h"

namespace {

using StrObject = CoreTest;

// type(*args) with the last 2 * n_kw words taken as keyword pairs.
ql_obj_t make(const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args, size_t n_kw = 0) {
    // The positional count is what remains after the pairs, so the caller lists positional words
    // first. Three words with n_kw 1 give 3 - 2 = 1 positional argument and one name/value pair.
    // An n_kw larger than half the list would wrap the unsigned subtraction.
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size() - 2 * n_kw, n_kw, args.begin());
}

TEST_F(StrObject, CreationLooksUpInternedTextAndChecksUtf8) {
    EXPECT_EQ(str("str"), QL_OBJ_NEW_QSTR(QL_QSTR_str)) << "an interned text gives its handle";
    EXPECT_EQ(str(""), QL_OBJ_NEW_QSTR(QL_QSTR_)) << "the empty str is interned";
    // This text must not be interned by anything earlier in the test, or creation would return a
    // handle and the type and lookup checks below would test nothing.
    ql_obj_t fresh = str("not interned text");
    EXPECT_TRUE(ql_obj_is_type(fresh, &ql_type_str));
    EXPECT_EQ(qstr_find_strn("not interned text", 17), (qstr)QL_QSTRnull) << "creation interns nothing";
    // 0xff can't begin a UTF-8 sequence, while 0xc3 on the next line is a valid lead byte whose
    // continuation is missing. The exception has no message, so only the type and the separator
    // remain.
    EXPECT_EQ(raised([] { str("\xff"); }), "UnicodeError: ");
    EXPECT_EQ(raised([] { str("\xc3"); }), "UnicodeError: ");

    // Going through the intern table adds the text, unlike plain creation above. The lookup two
    // lines down relies on this having run first.
    ql_obj_t via = ql_obj_new_str_via_qstr("brand new", 9);
    EXPECT_TRUE(ql_obj_is_qstr(via));
    EXPECT_EQ(str("brand new"), via) << "the interned text is found afterwards";

    // Copies are zero-terminated, pointer-free blocks; the content hash is
    // computed on first need and kept.
    ql_obj_t b = bytes(std::string("a\0b", 3));
    // The std::string form with an explicit length is needed for this data, because the const char
    // * form measures with strlen and would stop after the "a".
    ql_obj_str_t *o = ql_obj_to_ptr<ql_obj_str_t>(b);
    EXPECT_EQ(o->len, 3u);
    EXPECT_EQ(o->data[3], 0);
    // Zero stands for "not computed yet". This check has to come before the hash operator below,
    // which stores its result in the record.
    EXPECT_EQ(o->hash, 0u);
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, b), QL_OBJ_NEW_SMALL_INT(qstr_compute_hash((const uint8_t *)"a\0b", 3)));
    EXPECT_EQ(o->hash, qstr_compute_hash((const uint8_t *)"a\0b", 3));
    EXPECT_EQ(ql_obj_to_ptr<ql_obj_str_t>(ql_obj_new_str_copy(&ql_type_bytes, nullptr, 4))->hash, 0u)
        << "a record left for the caller to fill has no hash yet";
}

TEST_F(StrObject, VstrIsTakenOverOrFreedForAnInternedText) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    vstr_add_str(&vstr, "taken over");
    // The pointer is read after the text is added, so a growth of the buffer during the append
    // could not make the later comparison fail.
    char *buf = vstr.buf;
    ql_obj_t s = ql_obj_new_str_from_vstr(&vstr);
    // Ownership has moved to the str, so the vstr must no longer point at the buffer; otherwise
    // two owners would hold it.
    EXPECT_EQ(vstr.buf, nullptr);
    EXPECT_EQ(vstr.alloc, 0u);
    EXPECT_EQ((const char *)ql_obj_to_ptr<ql_obj_str_t>(s)->data.get(), buf) << "the buffer is reused";
    EXPECT_EQ(text_of(s), "taken over");

    vstr_init(&vstr, 8);
    vstr_add_str(&vstr, "str");
    // The text already has a handle, so no heap str is needed and the buffer has no new owner. The
    // vstr is emptied all the same, and can be initialised again below.
    EXPECT_EQ(ql_obj_new_str_from_vstr(&vstr), QL_OBJ_NEW_QSTR(QL_QSTR_str));
    EXPECT_EQ(vstr.buf, nullptr);

    vstr_init(&vstr, 8);
    // 0xe9 opens a three-byte UTF-8 sequence and nothing follows it, so the check made while
    // turning the vstr into a str fails.
    vstr_add_str(&vstr, "\xe9");
    EXPECT_EQ(raised([&] { ql_obj_new_str_from_vstr(&vstr); }), "UnicodeError: ");

    // The macro also declares fixed_buf, the array behind the vstr. An object that kept this
    // pointer would refer to dead stack memory once the function returned.
    VSTR_FIXED(fixed, 16);
    vstr_add_str(&fixed, "on the stack");
    ql_obj_t copy = ql_obj_new_bytes_from_vstr(&fixed);
    EXPECT_NE((const char *)ql_obj_to_ptr<ql_obj_str_t>(copy)->data.get(), fixed_buf)
        << "a fixed buffer is copied, not taken";
    EXPECT_EQ(text_of(copy), "on the stack");
}

TEST_F(StrObject, DataAccessChecksTheType) {
    size_t len;
    // Plain text access accepts bytes as well as str; the qstr access further down is stricter and
    // refuses bytes.
    EXPECT_STREQ(ql_obj_str_get_str(bytes("xy")), "xy");
    EXPECT_EQ(ql_obj_str_get_data(str("str"), &len), std::string("str"));
    EXPECT_EQ(raised([] { ql_obj_str_get_str(QL_OBJ_NEW_SMALL_INT(1)); }),
              "TypeError: can't convert 'int' object to str implicitly");
    EXPECT_EQ(raised([] { ql_obj_str_get_qstr(bytes("x")); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    // The helper names the opposite type as the target: a str is reported as not convertible to
    // bytes, any other object as not convertible to str.
    EXPECT_EQ(raised([] { bad_implicit_conversion(str("x")); }),
              "TypeError: can't convert 'str' object to bytes implicitly");
    qstr q = ql_obj_str_get_qstr(heap_str("interned on demand"));
    EXPECT_EQ(qstr_str(q), std::string("interned on demand"));
    // The checked interning accepts bytes too, and the result is the ordinary str handle, so the
    // type of the argument is lost.
    EXPECT_EQ(ql_obj_str_intern_checked(bytes("str")), QL_OBJ_NEW_QSTR(QL_QSTR_str));
}

TEST_F(StrObject, EqualityByContentNeverByIdentity) {
    // heap_str skips the intern lookup, which gives two objects with the same text and different
    // addresses. A comparison by handle alone would call them unequal.
    ql_obj_t a = heap_str("str");
    EXPECT_TRUE(ql_obj_str_equal(a, QL_OBJ_NEW_QSTR(QL_QSTR_str))) << "heap copy of an interned text";
    EXPECT_TRUE(ql_obj_equal(a, heap_str("str")));
    EXPECT_FALSE(ql_obj_equal(a, heap_str("stR")));
    // The type takes part in equality: the same three bytes as str and as bytes are different
    // values, although their hashes agree.
    EXPECT_FALSE(ql_obj_equal(str("abc"), bytes("abc")));
    EXPECT_TRUE(ql_obj_equal(bytes("abc"), bytes("abc")));
    // A record without a hash is compared by its text.
    ql_obj_t unhashed = ql_obj_new_str_copy(&ql_type_str, nullptr, 3);
    // The record was created without data, so its hash is still 0. Equality must not read that 0
    // as a mismatch with a computed hash, and has to go on to the bytes.
    ql_obj_to_ptr<ql_obj_str_t>(unhashed)->data = (const uint8_t *)"str";
    EXPECT_TRUE(ql_obj_str_equal(unhashed, a));
}

TEST_F(StrObject, FindSubbytesBothDirections) {
    const uint8_t *h = (const uint8_t *)"abcabc";
    // "bc" occurs at offsets 1 and 4. Direction 1 reports the first occurrence and -1 the last; 0
    // searches from the end as well.
    EXPECT_EQ(find_subbytes(h, 6, (const uint8_t *)"bc", 2, 1), h + 1);
    EXPECT_EQ(find_subbytes(h, 6, (const uint8_t *)"bc", 2, -1), h + 4);
    EXPECT_EQ(find_subbytes(h, 6, (const uint8_t *)"bc", 2, 0), h + 4);
    EXPECT_EQ(find_subbytes(h, 6, (const uint8_t *)"x", 1, 1), nullptr);
    // Only the first two bytes of the haystack count here, so the needle is longer than the
    // haystack and must be rejected before any comparison reads past the end.
    EXPECT_EQ(find_subbytes(h, 2, (const uint8_t *)"abc", 3, 1), nullptr);
    // An empty needle matches at the end where the search begins: offset 0 going forward, and
    // offset 6, one past the last byte, going backward.
    EXPECT_EQ(find_subbytes(h, 6, (const uint8_t *)"", 0, 1), h);
    EXPECT_EQ(find_subbytes(h, 6, (const uint8_t *)"", 0, -1), h + 6);
}

// The binary-operator slot: concatenation and containment (the container is
// the left operand of CONTAINS).
TEST_F(StrObject, ConcatenationAndContainment) {
    // The slot is called directly so that QL_OBJ_NULL, its answer for an unsupported pair of
    // operands, can be seen as a plain return value.
    auto op = ql_obj_str_binary_op;
    ql_obj_t s = heap_str("xy");
    EXPECT_EQ(op(QL_BINARY_OP_ADD, str(""), s), s) << "'' + s is s";
    EXPECT_EQ(op(QL_BINARY_OP_ADD, s, str("")), s) << "s + '' is s";
    EXPECT_EQ(text_of(op(QL_BINARY_OP_ADD, s, str("\xc3\xa9"))), "xy\xc3\xa9");
    EXPECT_EQ(op(QL_BINARY_OP_ADD, str("s"), str("tr")), QL_OBJ_NEW_QSTR(QL_QSTR_str)) << "interned result";
    // The left operand decides both the result type and what is accepted on the right: bytes takes
    // any readable buffer, str takes only str.
    EXPECT_EQ(repr(op(QL_BINARY_OP_INPLACE_ADD, bytes("a"), str("b"))), "b'ab'") << "a str read as a buffer";
    EXPECT_EQ(op(QL_BINARY_OP_ADD, str("a"), bytes("b")), QL_OBJ_NULL) << "str takes no bytes";
    EXPECT_EQ(op(QL_BINARY_OP_ADD, bytes("a"), QL_OBJ_NEW_SMALL_INT(1)), QL_OBJ_NULL);
    EXPECT_EQ(op(QL_BINARY_OP_SUBTRACT, str("a"), str("b")), QL_OBJ_NULL);

    EXPECT_EQ(op(QL_BINARY_OP_CONTAINS, str("abc"), str("b")), ql_const_true);
    EXPECT_EQ(op(QL_BINARY_OP_CONTAINS, str("abc"), str("")), ql_const_true);
    EXPECT_EQ(op(QL_BINARY_OP_CONTAINS, str("abc"), str("d")), ql_const_false);
    EXPECT_EQ(op(QL_BINARY_OP_CONTAINS, bytes("abc"), bytes("a")), ql_const_true);
    EXPECT_EQ(op(QL_BINARY_OP_CONTAINS, bytes("abc"), str("b")), ql_const_true);
    // Containment differs from addition in how it refuses an operand: a wrong type on the right
    // raises at once where addition returns QL_OBJ_NULL.
    EXPECT_EQ(raised([&] { op(QL_BINARY_OP_CONTAINS, str("abc"), QL_OBJ_NEW_SMALL_INT(1)); }),
              "TypeError: can't convert 'int' object to str implicitly");
    EXPECT_EQ(raised([&] { op(QL_BINARY_OP_CONTAINS, str("abc"), bytes("b")); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
}

TEST_F(StrObject, BufferIsReadOnly) {
    ql_buffer_info_t info;
    EXPECT_TRUE(ql_get_buffer(str("str"), &info, QL_BUFFER_READ));
    EXPECT_EQ(info.len, 3u);
    EXPECT_EQ(info.typecode, 'B');
    // The plain request reports a refusal by returning false. The raising variant below turns the
    // same refusal into a TypeError, and asking for read and write together is refused as well.
    EXPECT_FALSE(ql_get_buffer(bytes("x"), &info, QL_BUFFER_WRITE));
    EXPECT_EQ(raised([] {
                  ql_buffer_info_t i;
                  ql_get_buffer_raise(bytes("x"), &i, QL_BUFFER_RW);
              }),
              "TypeError: object with buffer protocol required");
}

TEST_F(StrObject, StrConstructor) {
    EXPECT_EQ(make(&ql_type_str, {}), QL_OBJ_NEW_QSTR(QL_QSTR_));
    // Without an encoding argument the bytes are printed, not decoded, so the text includes the b
    // prefix and the quotes.
    EXPECT_EQ(text_of(make(&ql_type_str, {bytes("ab")})), "b'ab'");
    EXPECT_EQ(text_of(make(&ql_type_str, {QL_OBJ_NEW_SMALL_INT(-12)})), "-12");
    // The text must have no interned handle; with one, the constructor could return the same
    // handle and the check for a distinct object would not hold.
    ql_obj_t s = heap_str("a heap text");
    ql_obj_t copy = make(&ql_type_str, {s});
    EXPECT_NE(copy, s);
    EXPECT_TRUE(ql_obj_equal(copy, s));

    ql_obj_t b = bytes("\xc3\xa9 decoded");
    ql_obj_t d = make(&ql_type_str, {b, str("utf8")});
    EXPECT_EQ(text_of(d), "\xc3\xa9 decoded");
    // Sharing works because the content of neither object can be changed through the buffer
    // protocol, so no write to one can show up in the other.
    EXPECT_EQ(ql_obj_to_ptr<ql_obj_str_t>(d)->data.get(), ql_obj_to_ptr<ql_obj_str_t>(b)->data.get())
        << "decoding a heap bytes shares its data";
    // The lookup of interned text comes before sharing: decoding "str" gives the existing handle,
    // not a new record. The encoding name is also accepted in upper case here, and without the
    // hyphen above.
    EXPECT_EQ(make(&ql_type_str, {bytes("str"), str("UTF-8")}), QL_OBJ_NEW_QSTR(QL_QSTR_str));
    EXPECT_EQ(text_of(make(&ql_type_str, {str("ab"), str("utf-8")})), "ab") << "a str is a readable buffer";
    EXPECT_EQ(text_of(make(&ql_type_str, {bytes("ab"), str("ascii"), str("strict")})), "ab");

    EXPECT_EQ(raised([] { make(&ql_type_str, {bytes("\xff"), str("utf-8")}); }), "UnicodeError: ");
    EXPECT_EQ(raised([] { make(&ql_type_str, {bytes("\xc3"), str("utf-8")}); }), "UnicodeError: ");
    // These two bytes are valid UTF-8 for one character, yet both are above 0x7f, so the same data
    // that decodes as utf-8 must fail as ascii.
    EXPECT_EQ(raised([] { make(&ql_type_str, {bytes("\xc3\xa9"), str("ascii")}); }), "UnicodeError: ");
    EXPECT_EQ(raised([] { make(&ql_type_str, {bytes("ab"), str("latin-1")}); }),
              "LookupError: unknown encoding: latin-1");
    EXPECT_EQ(raised([] { make(&ql_type_str, {bytes("ab"), bytes("utf-8")}); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    EXPECT_EQ(raised([] { make(&ql_type_str, {QL_OBJ_NEW_SMALL_INT(1), str("utf-8")}); }),
              "TypeError: object with buffer protocol required");
    // The trailing 1 marks the last two words as a keyword pair, leaving one positional argument.
    // The pair is refused even though its name and value would make sense.
    EXPECT_EQ(raised([] { make(&ql_type_str, {bytes("ab"), str("encoding"), str("utf-8")}, 1); }),
              "NotImplementedError: keyword argument(s) not implemented - use normal args instead");
    EXPECT_EQ(raised([] { make(&ql_type_str, {str("a"), str("b"), str("c"), str("d")}); }),
              "TypeError: function expected at most 3 arguments, got 4");
}

TEST_F(StrObject, BytesConstructor) {
    EXPECT_EQ(make(&ql_type_bytes, {}), ql_const_empty_bytes);
    ql_obj_t b = bytes("x");
    // The early return comes before the encoding is looked at, which is why an unknown name raises
    // nothing here.
    EXPECT_EQ(make(&ql_type_bytes, {b, str("nonsense")}), b) << "a bytes argument is returned as it is";
    // A single integer is a length, not a value: 3 gives three zero bytes. A negative length
    // raises a ValueError without a message.
    EXPECT_EQ(repr(make(&ql_type_bytes, {QL_OBJ_NEW_SMALL_INT(3)})), "b'\\x00\\x00\\x00'");
    EXPECT_EQ(raised([] { make(&ql_type_bytes, {QL_OBJ_NEW_SMALL_INT(-1)}); }), "ValueError: ");

    ql_obj_t s = heap_str("\xc3\xa9t\xc3\xa9");
    ql_obj_t e = make(&ql_type_bytes, {s, str("utf-8")});
    EXPECT_EQ(repr(e), "b'\\xc3\\xa9t\\xc3\\xa9'");
    // The text of a str is stored as UTF-8 already, so encoding needs no conversion and the new
    // bytes record can point at the same data.
    EXPECT_EQ(ql_obj_to_ptr<ql_obj_str_t>(e)->data.get(), ql_obj_to_ptr<ql_obj_str_t>(s)->data.get())
        << "encoding shares the text";
    // Bytes made from an interned str carry its hash from the start, unlike freshly copied bytes,
    // whose hash field stays 0 until it is asked for.
    EXPECT_EQ(ql_obj_to_ptr<ql_obj_str_t>(make(&ql_type_bytes, {str("str"), str("ascii")}))->hash,
              qstr_hash(QL_QSTR_str));
    EXPECT_EQ(raised([] { make(&ql_type_bytes, {str("\xc3\xa9"), str("ascii")}); }), "UnicodeError: ");
    EXPECT_EQ(raised([] { make(&ql_type_bytes, {str("abc")}); }),
              "TypeError: string argument without an encoding");
    // Two integers match no accepted form: the second argument is only meaningful after a str, as
    // the encoding.
    EXPECT_EQ(raised([] { make(&ql_type_bytes, {QL_OBJ_NEW_SMALL_INT(5), QL_OBJ_NEW_SMALL_INT(6)}); }),
              "TypeError: wrong number of arguments");
}

TEST_F(StrObject, HashesAreTheContentHash) {
    // Equal hashes for unequal objects are allowed; a str and a bytes with the same content share
    // a hash but still compare as different.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, str("a")), ql_unary_op(QL_UNARY_OP_HASH, bytes("a")));
    // The hash stored for an interned text and the one computed for a heap copy must agree, or two
    // equal strs could land in different places of a hash table.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, heap_str("str")), ql_unary_op(QL_UNARY_OP_HASH, str("str")));
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, str("")), QL_OBJ_NEW_SMALL_INT(5)) << "5381 mod 256";
    ql_int_t h = QL_OBJ_SMALL_INT_VALUE(ql_unary_op(QL_UNARY_OP_HASH, bytes("xyz")));
    // The result has to fit one byte and avoid 0, since 0 in the record means that no hash has
    // been computed.
    EXPECT_TRUE(h >= 1 && h <= 255);
}

TEST_F(StrObject, Repetition) {
    auto op = ql_obj_str_binary_op;
    EXPECT_EQ(text_of(op(QL_BINARY_OP_MULTIPLY, str("ab"), QL_OBJ_NEW_SMALL_INT(3))), "ababab");
    // A count of zero or below gives the shared empty object of the operand's own type: the empty
    // handle for str, ql_const_empty_bytes for bytes.
    EXPECT_EQ(op(QL_BINARY_OP_MULTIPLY, str("ab"), QL_OBJ_NEW_SMALL_INT(0)), QL_OBJ_NEW_QSTR(QL_QSTR_));
    EXPECT_EQ(op(QL_BINARY_OP_MULTIPLY, str("ab"), QL_OBJ_NEW_SMALL_INT(-3)), QL_OBJ_NEW_QSTR(QL_QSTR_));
    EXPECT_EQ(op(QL_BINARY_OP_MULTIPLY, bytes("ab"), QL_OBJ_NEW_SMALL_INT(0)), ql_const_empty_bytes);
    // A bool is accepted as a count, with True standing for 1, while the str operand further down
    // makes the slot answer QL_OBJ_NULL.
    EXPECT_EQ(repr(op(QL_BINARY_OP_MULTIPLY, bytes("\x01"), ql_const_true)), "b'\\x01'");
    EXPECT_EQ(op(QL_BINARY_OP_MULTIPLY, heap_str("str"), QL_OBJ_NEW_SMALL_INT(1)), QL_OBJ_NEW_QSTR(QL_QSTR_str))
        << "interned lookup";
    EXPECT_EQ(op(QL_BINARY_OP_MULTIPLY, str("ab"), str("x")), QL_OBJ_NULL) << "not a count: unsupported";
    // The length would be 3 * 0x3fffffff = 3221225469, so the multiplication has to be checked
    // before any memory is requested for the result.
    EXPECT_EQ(raised([&] { op(QL_BINARY_OP_MULTIPLY, str("abc"), QL_OBJ_NEW_SMALL_INT(0x3fffffff)); }),
              "OverflowError: small int overflow");
    // Here the int is on the left, so the general operator is used: the str slot expects the text
    // as its left operand and the runtime has to bring the two into that order.
    EXPECT_EQ(text_of(ql_binary_op(QL_BINARY_OP_MULTIPLY, QL_OBJ_NEW_SMALL_INT(2), str("xy"))), "xyxy");
}

TEST_F(StrObject, OrderingComparesBytes) {
    auto cmp = [](ql_binary_op_t o, ql_obj_t a, ql_obj_t b) { return ql_obj_str_binary_op(o, a, b); };
    EXPECT_EQ(cmp(QL_BINARY_OP_LESS, bytes("abc"), bytes("abd")), ql_const_true);
    // 0x62 sorts before the lead byte 0xc3. UTF-8 keeps code-point order when compared byte by
    // byte, so no decoding is needed.
    EXPECT_EQ(cmp(QL_BINARY_OP_LESS, str("b"), str("\xc3\xa9")), ql_const_true) << "code-point order";
    // When one operand is a prefix of the other, the length decides and the longer one is greater.
    EXPECT_EQ(cmp(QL_BINARY_OP_MORE, str("ab"), str("a")), ql_const_true);
    EXPECT_EQ(cmp(QL_BINARY_OP_MORE_EQUAL, bytes("ab"), bytes("ab")), ql_const_true);
    EXPECT_EQ(cmp(QL_BINARY_OP_MORE, bytes("ab"), bytes("ab")), ql_const_false);
    EXPECT_EQ(cmp(QL_BINARY_OP_LESS_EQUAL, str("b"), str("a")), ql_const_false);
    EXPECT_EQ(cmp(QL_BINARY_OP_LESS, bytes("a"), str("b")), ql_const_true) << "a str read as a buffer";
    EXPECT_EQ(cmp(QL_BINARY_OP_LESS, str("a"), bytes("b")), QL_OBJ_NULL);
    // 0x80 is 128 and 0x7f is 127. Read as signed char the first would be -128 and the answer
    // would flip.
    EXPECT_EQ(cmp(QL_BINARY_OP_LESS, bytes("\x80"), bytes("\x7f")), ql_const_false) << "unsigned bytes";
    EXPECT_TRUE(ql_obj_equal(bytes("abc"), bytes("abc")));
    EXPECT_FALSE(ql_obj_equal(bytes("abc"), bytes("abd")));
}

TEST_F(StrObject, SlicingByCodePoint) {
    // The four characters take 1, 2, 3 and 4 bytes, so any confusion of character index and byte
    // offset shows up as a wrong slice.
    const std::string mixed = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    ql_obj_t s = heap_str(mixed);
    auto slice = [&](ql_obj_t start, ql_obj_t stop, ql_obj_t step) {
        // The sentinel in the value position asks for a load; another value there would ask for a
        // store.
        return ql_obj_subscr(s, ql_obj_new_slice(start, stop, step), QL_OBJ_SENTINEL);
    };
    ql_obj_t none = ql_const_none;
    // Characters 1 and 2 occupy byte offsets 1 to 5, so the slice 1:3 must copy five bytes, not
    // two.
    EXPECT_EQ(text_of(slice(QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(3), none)), "\xc3\xa9\xe2\x82\xac");
    EXPECT_EQ(slice(QL_OBJ_NEW_SMALL_INT(3), QL_OBJ_NEW_SMALL_INT(1), none), QL_OBJ_NEW_QSTR(QL_QSTR_));
    // Bounds outside the text are clamped to its ends and raise nothing, unlike a single index out
    // of range.
    EXPECT_EQ(text_of(slice(QL_OBJ_NEW_SMALL_INT(-100), QL_OBJ_NEW_SMALL_INT(100), none)), mixed);
    // Negative bounds count characters from the end: -1 becomes 4 - 1 = 3, the start of the
    // four-byte character. In the next check -2 becomes 2, which leaves the first two characters.
    EXPECT_EQ(text_of(slice(QL_OBJ_NEW_SMALL_INT(-1), none, QL_OBJ_NEW_SMALL_INT(1))), "\xf0\x9f\x98\x80");
    EXPECT_EQ(text_of(slice(none, QL_OBJ_NEW_SMALL_INT(-2), none)), "a\xc3\xa9");
    EXPECT_EQ(raised([&] { slice(none, none, QL_OBJ_NEW_SMALL_INT(2)); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(raised([&] { slice(ql_obj_new_float(1.0f), none, none); }),
              "TypeError: string indices must be integers, not float");
}

// A type whose __bytes__ answers a fixed object, and a type that grants its
// bytes through the buffer protocol only.
ql_obj_t bytes_method(ql_obj_t self_in) {
    (void)self_in;
    return QL_OBJ_NEW_SMALL_INT(7); // not checked to be bytes
}
QL_DEFINE_CONST_FUN_OBJ_1(bytes_method_obj, bytes_method);
const ql_rom_map_elem_t with_bytes_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___bytes__), QL_ROM_PTR(&bytes_method_obj)},
};
QL_DEFINE_CONST_DICT(with_bytes_locals, with_bytes_locals_table);
QL_DEFINE_CONST_OBJ_TYPE(with_bytes_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, locals_dict, &with_bytes_locals);

ql_int_t buffer_only(ql_obj_t self_in, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    static const char data[] = "buf";
    // The data is static because the caller reads it through this pointer after the function has
    // returned. The cast is needed as the buf field is not const; write requests are refused
    // below.
    bufinfo->buf = const_cast<char *>(data);
    bufinfo->len = 3;
    bufinfo->typecode = 'B';
    // Zero grants the request and nonzero refuses it, so only a pure read succeeds.
    return flags == QL_BUFFER_READ ? 0 : 1;
}
QL_DEFINE_CONST_OBJ_TYPE(buffer_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, buffer, buffer_only);

TEST_F(StrObject, BytesFromIterablesMethodsAndBuffers) {
    ql_obj_t items[3] = {QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(255)};
    EXPECT_EQ(repr(make(&ql_type_bytes, {ql_obj_new_list(3, items)})), "b'\\x00\\x01\\xff'");
    EXPECT_EQ(repr(make(&ql_type_bytes, {ql_obj_new_tuple(2, items)})), "b'\\x00\\x01'");
    EXPECT_EQ(repr(make(&ql_type_bytes, {ql_obj_new_list(0, nullptr)})), "b''");
    // The first item is valid, so the error comes up after the conversion has begun; the range
    // check applies to each item and not just to the first.
    ql_obj_t bad_high[2] = {QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(256)};
    EXPECT_EQ(raised([&] { make(&ql_type_bytes, {ql_obj_new_list(2, bad_high)}); }),
              "ValueError: bytes value out of range");
    ql_obj_t bad_low[1] = {QL_OBJ_NEW_SMALL_INT(-1)};
    EXPECT_EQ(raised([&] { make(&ql_type_bytes, {ql_obj_new_list(1, bad_low)}); }),
              "ValueError: bytes value out of range");
    // A str inside the iterable is an item to convert to an integer, not text to encode, hence the
    // conversion error.
    ql_obj_t not_int[1] = {str("a")};
    EXPECT_EQ(raised([&] { make(&ql_type_bytes, {ql_obj_new_list(1, not_int)}); }),
              "TypeError: can't convert str to int");

    // A bare object header is enough, since the method found through the type's locals table
    // ignores its self argument.
    static ql_obj_base_t with_bytes = {&with_bytes_type};
    EXPECT_EQ(make(&ql_type_bytes, {QL_OBJ_FROM_PTR(&with_bytes)}), QL_OBJ_NEW_SMALL_INT(7))
        << "__bytes__ is called and its result returned as it is";
    static ql_obj_base_t buffer_obj = {&buffer_type};
    EXPECT_EQ(repr(make(&ql_type_bytes, {QL_OBJ_FROM_PTR(&buffer_obj)})), "b'buf'") << "a copy of the buffer";
    EXPECT_EQ(text_of(make(&ql_type_str, {QL_OBJ_FROM_PTR(&buffer_obj), str("ascii")})), "buf");
    // Concatenation reaches the right operand through the buffer protocol too, so bytes can be
    // joined with an object that is neither str nor bytes.
    EXPECT_EQ(repr(ql_obj_str_binary_op(QL_BINARY_OP_ADD, bytes("x"), QL_OBJ_FROM_PTR(&buffer_obj))), "b'xbuf'");
}

TEST_F(StrObject, BytesIndexingAndIteration) {
    ql_obj_t b = bytes("abc");
    // Indexing bytes gives the integer value of the byte, here 98 for "b", and not a bytes object
    // of length one.
    EXPECT_EQ(ql_obj_subscr(b, QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_SENTINEL), QL_OBJ_NEW_SMALL_INT(98));
    EXPECT_EQ(ql_obj_subscr(b, QL_OBJ_NEW_SMALL_INT(-1), QL_OBJ_SENTINEL), QL_OBJ_NEW_SMALL_INT(99));
    EXPECT_EQ(ql_obj_subscr(bytes("\xff"), QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_SENTINEL), QL_OBJ_NEW_SMALL_INT(255));
    // The data has a terminating zero at offset 3, but the length bounds the index, so it must not
    // be returned.
    EXPECT_EQ(raised([&] { ql_obj_subscr(b, QL_OBJ_NEW_SMALL_INT(3), QL_OBJ_SENTINEL); }),
              "IndexError: index out of range");
    EXPECT_EQ(raised([&] { ql_obj_subscr(b, str("x"), QL_OBJ_SENTINEL); }),
              "TypeError: bytes indices must be integers, not str");
    // Passing a real value in place of the sentinel makes this an assignment, which bytes refuse
    // even when the index is valid.
    EXPECT_EQ(raised([&] { ql_obj_subscr(b, QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_SMALL_INT(1)); }),
              "TypeError: 'bytes' object doesn't support item assignment");
    ql_obj_t tail = ql_obj_subscr(b, ql_obj_new_slice(QL_OBJ_NEW_SMALL_INT(1), ql_const_none, ql_const_none),
                                  QL_OBJ_SENTINEL);
    EXPECT_EQ(repr(tail), "b'bc'");
    EXPECT_EQ(raised([&] {
                  ql_obj_subscr(b, ql_obj_new_slice(ql_const_none, ql_const_none, QL_OBJ_NEW_SMALL_INT(2)),
                                QL_OBJ_SENTINEL);
              }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(ql_obj_len(bytes("\xc3\xa9")), QL_OBJ_NEW_SMALL_INT(2)) << "bytes count bytes";
    EXPECT_FALSE(ql_obj_is_true(ql_const_empty_bytes));

    // The iterator may be built inside this buffer, so it has to stay alive until the loop has
    // finished.
    ql_obj_iter_buf_t buf;
    ql_obj_t it = ql_getiter(bytes("hi\x80"), &buf);
    std::vector<ql_obj_t> items;
    // QL_OBJ_NULL marks the end of the iteration. It can't be confused with an item, because a
    // byte arrives as a small int.
    for (ql_obj_t item; (item = ql_iternext(it)) != QL_OBJ_NULL;) {
        items.push_back(item);
    }
    EXPECT_EQ(items, (std::vector<ql_obj_t>{QL_OBJ_NEW_SMALL_INT(104), QL_OBJ_NEW_SMALL_INT(105),
                                            QL_OBJ_NEW_SMALL_INT(128)}));
}

TEST_F(StrObject, BytesPrinting) {
    struct Case {
        std::string data;
        std::string repr;
    };
    // Single quotes are the default, and double quotes are used only if the data holds a single
    // quote and no double quote. With both present, the single quotes stay and the inner one is
    // escaped.
    const Case cases[] = {
        {"ab", "b'ab'"},
        {"say \"hi\"", "b'say \"hi\"'"},
        {"it's", "b\"it's\""},
        {"'\"", "b'\\'\"'"},
        {"\\", "b'\\\\'"},
        {"\n\r\t\x7f", "b'\\n\\r\\t\\x7f'"},
        {std::string("\x00\x1f", 2), "b'\\x00\\x1f'"},
        {"\xc3\xa9", "b'\\xc3\\xa9'"},
        // A single quote and no double quote: double quotes, whatever else
        // the data hold.
        {"\x80'", "b\"\\x80'\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(bytes(c.data)), c.repr) << "repr of " << c.data;
    }
    // The str form of bytes keeps the prefix and quotes; only the raw form writes the data
    // unchanged, including the byte 0x80.
    EXPECT_EQ(print_to_string(bytes("ab"), PRINT_STR), "b'ab'");
    EXPECT_EQ(print_to_string(bytes("a\x80"), PRINT_RAW), "a\x80");
    std::string json;
    ql_print_t json_sink = string_sink(&json);
    // rfind with position 0 can match only at the start, so this tests the exception type and
    // leaves the message open. The string behind the sink lives outside the lambda, where a
    // non-local return can't skip its destructor.
    EXPECT_EQ(raised([&] { ql_obj_print_helper(&json_sink, bytes("ab"), PRINT_JSON); }).rfind("TypeError: ", 0), 0u)
        << "bytes are not JSON";

    std::string out;
    ql_print_t sink = string_sink(&out);
    // The last argument selects text mode. The three bytes are one two-byte character and a single
    // quote, so the quote rule above picks double quotes.
    ql_str_print_quoted(&sink, (const uint8_t *)"\xc3\xa9'", 3, false);
    EXPECT_EQ(out, "\"\xc3\xa9'\"") << "text mode keeps bytes from 0x80 up";
    out.clear();
    // Of the eight bytes, the quote and backslash gain a backslash, 0x01 becomes a four-digit
    // escape and the newline its short form. 0x7f and the two bytes of the last character pass
    // through unchanged.
    ql_str_print_json(&sink, (const uint8_t *)"a\"\\\x01\n\x7f\xc3\xa9", 8);
    EXPECT_EQ(out, "\"a\\\"\\\\\\u0001\\n\x7f\xc3\xa9\"");
}

} // namespace

// array, bytearray and memoryview: construction, growth, operators,
// subscripts with slice assignment, views, printing, and the faults the
// design has to avoid (views over moved storage, foreign storage, short
// length reports).
#include <sys/mman.h>

#include <cstring>

#include "py/gc.h"
#include "py/lentview.h"
#include "py/objarray.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "tests/seq/seq_helpers.h"

// Exercises the mutable byte-like types through construct, op, load, store and call_method, and
// looks at the record behind an object where the storage itself matters. Small helpers build the
// operands, then tables of cases or short scripts run them and compare the repr text or the
// exception. Several later tests follow one storage through more than one object: a view shares
// items with its source, so stores, growth, collection and the end of a lend are checked from both
// sides. Order matters there, since each step works on the state the previous one left.
extern const ql_obj_module_t ql_module_array;

class Arrays : public CoreTest {};

// The length is explicit because test data such as "\0a" holds zero bytes, at which strlen would
// stop.
static ql_obj_t bytes_of(const char *data, size_t n) {
    return ql_obj_new_bytes((const uint8_t *)data, n);
}
static ql_obj_t bytes_of(const char *text) {
    return bytes_of(text, strlen(text));
}
static ql_obj_t ba(const char *text) {
    return ql_obj_new_bytearray(strlen(text), text);
}
static ql_obj_t arr(const char *code, std::initializer_list<ql_obj_t> items) {
    return construct(&ql_type_array, {str(code), new_list(items)});
}
static ql_obj_t mv(ql_obj_t o) {
    return construct(&ql_type_memoryview, {o});
}
// This is a plain cast, so o must be an array, bytearray or memoryview. The free field read
// through it has two meanings: in a growable array it counts spare item slots, in a view it holds
// the offset of the first item, counted in items.
static ql_obj_array_t *rec(ql_obj_t o) {
    return ql_obj_to_ptr<ql_obj_array_t>(o);
}

TEST_F(Arrays, Construction) {
    // make is a function instead of a ready object so that construction, which may raise, happens
    // inside catch_exception in the loop.
    struct Case {
        std::function<ql_obj_t()> make;
        const char *expected; // repr, or "Type: message" of the exception
    };
    // Raw bytes and items are taken differently. The 'h' item 0x6261 lies in memory as 61 62, so a
    // bytearray made from that array reads b'ab'. In the other direction the bytes 1, 0, 2, 0 form
    // the two 'h' items 1 and 2, while three bytes are refused because they leave half an item
    // over.
    const Case cases[] = {
        {[] { return construct(&ql_type_bytearray); }, "bytearray(b'')"},
        {[] { return construct(&ql_type_bytearray, {small(3)}); }, "bytearray(b'\\x00\\x00\\x00')"},
        {[] { return construct(&ql_type_bytearray, {str("abc"), str("utf-8")}); }, "bytearray(b'abc')"},
        {[] { return construct(&ql_type_bytearray, {str("abc")}); }, "TypeError: string argument without an encoding"},
        {[] { return construct(&ql_type_bytearray, {small(3), small(1)}); }, "TypeError: wrong number of arguments"},
        {[] { return construct(&ql_type_bytearray, {small(-1)}); }, "ValueError: negative count"},
        {[] { return construct(&ql_type_bytearray, {new_list({small(1), small(255)})}); }, "bytearray(b'\\x01\\xff')"},
        {[] { return construct(&ql_type_bytearray, {new_list({small(256)})}); }, "OverflowError: value out of range"},
        {[] { return construct(&ql_type_bytearray, {arr("h", {small(0x6261)})}); }, "bytearray(b'ab')"},
        {[] { return construct(&ql_type_bytearray, {bytes_of("\0a", 2)}); }, "bytearray(b'\\x00a')"},
        {[] { return arr("h", {small(1), small(-2)}); }, "array('h', [1, -2])"},
        {[] { return construct(&ql_type_array, {str("i")}); }, "array('i')"},
        {[] { return construct(&ql_type_array, {str("f"), new_list({small(1)})}); }, "array('f', [1.0])"},
        {[] { return construct(&ql_type_array, {str("h"), bytes_of("\1\0\2\0", 4)}); }, "array('h', [1, 2])"},
        {[] { return construct(&ql_type_array, {str("h"), bytes_of("abc")}); },
         "ValueError: bytes length not a multiple of item size"},
        {[] { return construct(&ql_type_array, {str("B"), ba("ab")}); }, "array('B', [97, 98])"},
        {[] { return construct(&ql_type_array, {str("x")}); }, "ValueError: bad typecode"},
        {[] { return construct(&ql_type_array, {str("z")}); }, "ValueError: bad typecode"},
        {[] { return construct(&ql_type_array, {small(1)}); }, "TypeError: can't convert 'int' object to str implicitly"},
        {[] { return construct(&ql_type_array, {str("h"), small(1)}); }, "TypeError: 'int' object isn't iterable"},
        {[] { return construct(&ql_type_memoryview, {small(1)}); }, "TypeError: object with buffer protocol required"},
    };
    for (const Case &c : cases) {
        ql_obj_t result = QL_OBJ_NULL;
        ql_obj_t exc = catch_exception([&] { result = c.make(); });
        EXPECT_EQ(exc == QL_OBJ_NULL ? repr(result) : exc_line(exc), c.expected);
    }
}

TEST_F(Arrays, AppendReservesEightItemsAndExtendTakesWholeItems) {
    ql_obj_t b = construct(&ql_type_bytearray);
    call_method(b, "append", {small(1)});
    EXPECT_EQ(rec(b)->len, 1u);
    EXPECT_EQ(rec(b)->free, 7u);
    for (int i = 2; i <= 8; i++) {
        call_method(b, "append", {small(i)});
    }
    EXPECT_EQ(rec(b)->free, 0u);
    call_method(b, "append", {small(9)});
    EXPECT_EQ(rec(b)->free, 7u) << "the ninth append reserves eight more";
    EXPECT_EQ(repr(b), "bytearray(b'\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\t')");
    EXPECT_EQ(raised([&] { call_method(b, "append", {small(256)}); }), "OverflowError: value out of range");
    EXPECT_EQ(rec(b)->len, 9u) << "a refused value leaves the length alone";

    ql_obj_t h = arr("h", {small(7)});
    // 5 / 2 gives 2 whole items and the odd byte 3 is dropped, where the constructor raises for
    // such a length. The storage grows by just these items, hence no free slots afterwards.
    call_method(h, "extend", {bytes_of("\1\0\2\0\3", 5)});
    EXPECT_EQ(repr(h), "array('h', [7, 1, 2])") << "5 bytes make 2 items of 'h'";
    EXPECT_EQ(rec(h)->free, 0u);
    call_method(h, "extend", {new_list({small(4)})});
    // Source and target are the same object, so the number of items to read has to be the one from
    // before the call: 4 are read and 8 result.
    call_method(h, "extend", {h});
    EXPECT_EQ(repr(h), "array('h', [7, 1, 2, 4, 7, 1, 2, 4])") << "extending with itself doubles it";
    EXPECT_EQ(op(QL_BINARY_OP_INPLACE_ADD, h, bytes_of("\5\0", 2)), h);
    EXPECT_EQ(rec(h)->len, 9u);
}

// An object that reports a length of 1 but yields three items.
static ql_obj_t short_len_unary_op(ql_unary_op_t op, ql_obj_t) {
    return op == QL_UNARY_OP_LEN ? small(1) : QL_OBJ_NULL;
}
static ql_obj_t short_len_getiter(ql_obj_t, ql_obj_iter_buf_t *iter_buf) {
    return ql_getiter(new_list({small(10), small(20), small(30)}), iter_buf);
}
QL_DEFINE_CONST_OBJ_TYPE(short_len_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, unary_op, short_len_unary_op, iter,
                         short_len_getiter);
static const ql_obj_base_t short_len_obj = {&short_len_type};

TEST_F(Arrays, ConstructionTrustsNoReportedLength) {
    ql_obj_t source = QL_OBJ_FROM_PTR(&short_len_obj);
    EXPECT_EQ(repr(construct(&ql_type_array, {str("i"), source})), "array('i', [10, 20, 30])")
        << "items beyond the reported length are appended, not written past the storage";
    EXPECT_EQ(repr(construct(&ql_type_bytearray, {source})), "bytearray(b'\\n\\x14\\x1e')");
}

TEST_F(Arrays, ComparisonAndContainment) {
    struct Case {
        // For QL_BINARY_OP_IN the left operand is the item sought and the right one the container.
        // expected is the repr of the result or, when the operation raises, the bare exception
        // type.
        ql_binary_op_t op;
        ql_obj_t lhs;
        ql_obj_t rhs;
        const char *expected;
    };
    // Byte-wise ordering suits unsigned items: [1] is less than [1, 0] as a prefix, and [2] beats
    // [1, 9] on the first item. It would not suit signed 'b', where -1 is stored as 0xff and would
    // sort above 1, so that row raises. Comparing 'h' with 'i' raises too, whereas an operand
    // without a buffer, such as small(1), just gives False.
    const Case cases[] = {
        {QL_BINARY_OP_EQUAL, arr("b", {small(1), small(2)}), arr("b", {small(1), small(2)}), "True"},
        {QL_BINARY_OP_LESS, arr("b", {small(1)}), arr("b", {small(2)}), "NotImplementedError"},
        {QL_BINARY_OP_LESS, arr("B", {small(1)}), arr("B", {small(1), small(0)}), "True"},
        {QL_BINARY_OP_MORE_EQUAL, arr("B", {small(2)}), arr("B", {small(1), small(9)}), "True"},
        {QL_BINARY_OP_EQUAL, arr("f", {small(1)}), arr("f", {small(1)}), "NotImplementedError"},
        {QL_BINARY_OP_EQUAL, arr("h", {small(1)}), arr("i", {small(1)}), "NotImplementedError"},
        {QL_BINARY_OP_EQUAL, arr("h", {small(1)}), small(1), "False"},
        {QL_BINARY_OP_LESS, ba("ab"), small(1), "False"},
        {QL_BINARY_OP_EQUAL, ba("ab"), bytes_of("ab"), "True"},
        {QL_BINARY_OP_EQUAL, bytes_of("ab"), ba("ab"), "True"},
        {QL_BINARY_OP_EQUAL, ba("ab"), str("ab"), "True"},
        {QL_BINARY_OP_NOT_EQUAL, ba("ab"), bytes_of("ac"), "True"},
        {QL_BINARY_OP_LESS, ba("ab"), bytes_of("ac"), "True"},
        {QL_BINARY_OP_EQUAL, mv(bytes_of("ab")), ba("ab"), "True"},
        {QL_BINARY_OP_IN, bytes_of("ab"), ba("xaby"), "True"},
        {QL_BINARY_OP_IN, bytes_of("ba"), ba("xaby"), "False"},
        {QL_BINARY_OP_IN, small(97), ba("xaby"), "NotImplementedError"},
        {QL_BINARY_OP_IN, ql_obj_new_float(1.0f), ba("x"), "NotImplementedError"},
        {QL_BINARY_OP_IN, ql_const_none, ba("x"), "False"},
        {QL_BINARY_OP_IN, bytes_of("a"), arr("B", {small(97)}), "False"},
        {QL_BINARY_OP_IN, bytes_of("a"), mv(bytes_of("a")), "False"},
    };
    for (const Case &c : cases) {
        ql_obj_t result = QL_OBJ_NULL;
        ql_obj_t exc = catch_exception([&] { result = op(c.op, c.lhs, c.rhs); });
        EXPECT_EQ(exc == QL_OBJ_NULL ? repr(result) : exc_type(exc), c.expected)
            << repr(c.lhs) << " op " << c.op << " " << repr(c.rhs);
    }
}

TEST_F(Arrays, ConcatenationAndRepetition) {
    EXPECT_EQ(repr(op(QL_BINARY_OP_ADD, ba("ab"), bytes_of("cd"))), "bytearray(b'abcd')");
    EXPECT_EQ(repr(op(QL_BINARY_OP_ADD, arr("h", {small(1)}), bytes_of("\2\0\3", 3))), "array('h', [1, 2])");
    EXPECT_EQ(exc_type(catch_exception([] { op(QL_BINARY_OP_ADD, ba("ab"), small(1)); })), "TypeError");
    EXPECT_EQ(exc_type(catch_exception([] { op(QL_BINARY_OP_ADD, mv(ba("ab")), ba("c")); })), "TypeError");
    EXPECT_EQ(exc_type(catch_exception([] { op(QL_BINARY_OP_INPLACE_ADD, mv(ba("ab")), ba("c")); })), "TypeError");
    EXPECT_EQ(repr(op(QL_BINARY_OP_MULTIPLY, ba("ab"), small(3))), "bytearray(b'ababab')");
    EXPECT_EQ(repr(op(QL_BINARY_OP_MULTIPLY, ba("ab"), small(-2))), "bytearray(b'')");
    EXPECT_EQ(repr(op(QL_BINARY_OP_MULTIPLY, arr("h", {small(5)}), small(2))), "array('h', [5, 5])");
    // The view starts at offset 1 of b'xab'. The result must repeat "ab" and not the storage from
    // its beginning, and it is a new bytearray, not a view.
    EXPECT_EQ(repr(op(QL_BINARY_OP_MULTIPLY, load(mv(ba("xab")), sl(small(1), none())), small(2))),
              "bytearray(b'abab')")
        << "repeating a view copies the viewed bytes";
    EXPECT_EQ(exc_type(catch_exception([] { op(QL_BINARY_OP_MULTIPLY, ba("ab"), ql_obj_new_float(2.0f)); })),
              "TypeError");
    ql_obj_t b = ba("xy");
    EXPECT_EQ(op(QL_BINARY_OP_INPLACE_MULTIPLY, b, small(3)), b);
    EXPECT_EQ(repr(b), "bytearray(b'xyxyxy')");
    EXPECT_EQ(op(QL_BINARY_OP_INPLACE_MULTIPLY, b, small(0)), b);
    EXPECT_EQ(repr(b), "bytearray(b'')");
    // 3 * 0x3fffffff is 3221225469 bytes, beyond a signed 32-bit length, and the request is
    // refused with an exception.
    EXPECT_EQ(exc_type(catch_exception([] { op(QL_BINARY_OP_MULTIPLY, ba("abc"), small(0x3fffffff)); })),
              "OverflowError");
}

TEST_F(Arrays, ItemsAndSlices) {
    ql_obj_t a = arr("h", {small(1), small(2), small(3)});
    EXPECT_EQ(load(a, small(-1)), small(3));
    store(a, small(0), small(-7));
    EXPECT_EQ(repr(a), "array('h', [-7, 2, 3])");
    EXPECT_EQ(raised([&] { load(a, small(3)); }), "IndexError: index out of range");
    EXPECT_EQ(exc_line(catch_exception([&] { load(a, str("x")); })), "TypeError: array indices must be integers, not str");
    // 40000 does not fit the signed 16-bit range of 'h', which ends at 32767, and the store raises
    // instead of cutting the value.
    EXPECT_EQ(exc_type(catch_exception([&] { store(a, small(0), small(40000)); })), "OverflowError");
    // QL_OBJ_NULL in the value position asks for a deletion, as opposed to a load or a store.
    EXPECT_EQ(exc_type(catch_exception([&] { ql_obj_subscr(ba("ab"), small(0), QL_OBJ_NULL); })), "TypeError")
        << "deleting an item is not supported";
    ql_obj_t part = load(a, sl(small(1), none()));
    store(part, small(0), small(9));
    EXPECT_EQ(repr(part), "array('h', [9, 3])");
    EXPECT_EQ(repr(a), "array('h', [-7, 2, 3])") << "a slice of an array is a copy";
    EXPECT_EQ(exc_type(catch_exception([&] { load(a, sl(none(), none(), small(2))); })), "NotImplementedError");
    EXPECT_EQ(repr(load(a, sl(small(5), small(9)))), "array('h')");
}

TEST_F(Arrays, SliceAssignment) {
    struct Case {
        const char *initial;
        ql_int_t start;
        ql_int_t stop;
        const char *value;
        const char *expected;
    };
    // In the first row 2 bytes give way to 4, so the length goes from 6 to 8 and the tail "def"
    // has to move from index 3 to 5. The second row moves its tail "f" the other way, from 5 to 2.
    const Case cases[] = {
        {"abcdef", 1, 3, "XYZW", "aXYZWdef"}, // grows
        {"abcdef", 1, 5, "X", "aXf"},         // shrinks
        {"abcdef", 2, 4, "XY", "abXYef"},     // same length
        {"abc", 3, 3, "de", "abcde"},         // appends
        {"abc", 0, 3, "", ""},                // empties
    };
    for (const Case &c : cases) {
        ql_obj_t b = ba(c.initial);
        store(b, sl(small(c.start), small(c.stop)), bytes_of(c.value));
        EXPECT_EQ(str_of(ql_obj_new_bytes((const uint8_t *)rec(b)->items.get(), rec(b)->len)),
                  std::string("b'") + c.expected + "'")
            << c.initial << "[" << c.start << ":" << c.stop << "] = " << c.value;
    }
    ql_obj_t b = ba("abcdef");
    // All 6 bytes replace the one at index 1, giving 6 - 1 + 6 = 11. Source and target share
    // storage, so the bytes inserted have to be those from before the tail moved.
    store(b, sl(small(1), small(2)), b);
    EXPECT_EQ(repr(b), "bytearray(b'aabcdefcdef')") << "assigning an object's own bytes into itself";
    ql_obj_t c = ba("abcdef");
    // The insertion shifts all 6 bytes up by 4, onto offsets 4 and 5 where the source "cdef" has
    // its last two bytes. If the storage stayed in place, reading the view after that move would
    // give "cdab".
    store(c, sl(small(0), small(0)), load(mv(c), sl(small(2), none())));
    EXPECT_EQ(repr(c), "bytearray(b'cdefabcdef')") << "a view of the tail that moving the tail overwrites";
    ql_obj_t d = ba("abcdef");
    // Here the length shrinks to 5 and the tail "ef" moves from 4 to 3, into the source "def".
    // Reading the source after the move would give "eff".
    store(d, sl(small(0), small(4)), load(mv(d), sl(small(3), none())));
    EXPECT_EQ(repr(d), "bytearray(b'defef')");
    ql_obj_t h = arr("h", {small(1), small(2)});
    store(h, sl(small(1), small(1)), arr("H", {small(7), small(8)}));
    EXPECT_EQ(repr(h), "array('h', [1, 7, 8, 2])");
    EXPECT_EQ(raised([&] { store(h, sl(small(0), small(1)), bytes_of("ab")); }),
              "ValueError: lhs and rhs should be compatible");
    EXPECT_EQ(raised([&] { store(h, sl(small(0), small(1)), ba("ab")); }),
              "ValueError: lhs and rhs should be compatible");
    EXPECT_EQ(raised([&] { store(ba("ab"), sl(small(0), small(1)), new_list({small(1)})); }),
              "NotImplementedError: array/bytes required on right side");
    EXPECT_EQ(raised([&] { store(ba("ab"), sl(small(0), small(1)), small(1)); }),
              "NotImplementedError: array/bytes required on right side");
    EXPECT_EQ(exc_type(catch_exception([&] { store(ba("ab"), sl(none(), none(), small(2)), ba("x")); })),
              "NotImplementedError");
}

TEST_F(Arrays, MemoryviewsReadAndWriteThrough) {
    ql_obj_t b = ba("abcdef");
    ql_obj_t v = mv(b);
    EXPECT_EQ(load(v, small(0)), small('a'));
    store(v, small(1), small('B'));
    EXPECT_EQ(repr(b), "bytearray(b'aBcdef')") << "a view of a bytearray writes through";
    // The offsets add up, 1 + 2 = 3, and the bounds are relative to the outer slice, so inner
    // covers the 2 bytes "de" at 3 and 4 of b.
    ql_obj_t inner = load(load(v, sl(small(1), none())), sl(small(2), small(4)));
    EXPECT_EQ(rec(inner)->free, 3u) << "slicing a slice accumulates the offset";
    EXPECT_EQ(rec(inner)->items.get(), rec(b)->items.get());
    EXPECT_EQ(ql_obj_len(inner), small(2));
    EXPECT_EQ(load(inner, small(0)), small('d'));
    store(inner, sl(none(), none()), bytes_of("XY"));
    EXPECT_EQ(repr(b), "bytearray(b'aBcXYf')");
    // Three bytes for a window of two would need the storage to be resized, which a view can't do
    // for its owner.
    EXPECT_EQ(raised([&] { store(inner, sl(none(), none()), bytes_of("XYZ")); }),
              "ValueError: memoryview slice assignment must keep the length");
    ql_obj_t again = mv(inner);
    EXPECT_EQ(rec(again)->free, 3u) << "a view of a view sees the innermost storage";
    ql_obj_t collected = as_list(again);
    EXPECT_EQ(repr(collected), "[88, 89]") << "iteration starts at the view's offset";

    ql_obj_t ro = mv(bytes_of("abc"));
    EXPECT_EQ(exc_type(catch_exception([&] { store(ro, small(0), small(1)); })), "TypeError");
    EXPECT_EQ(exc_type(catch_exception([&] { store(ro, sl(small(0), small(1)), bytes_of("x")); })), "TypeError");
    EXPECT_EQ(exc_type(catch_exception([&] { store(load(ro, sl(small(1), none())), small(0), small(1)); })),
              "TypeError")
        << "a slice of a read-only view stays read-only";
    ql_buffer_info_t info;
    EXPECT_FALSE(ql_get_buffer(ro, &info, QL_BUFFER_WRITE));
    EXPECT_TRUE(ql_get_buffer(inner, &info, QL_BUFFER_WRITE));
    EXPECT_EQ(info.len, 2u);
    // The buffer pointer already includes the offset of 3, so a user of info must not add free
    // again.
    EXPECT_EQ(static_cast<uint8_t *>(info.buf), static_cast<uint8_t *>(rec(b)->items.get()) + 3);
    EXPECT_EQ(repr(call_method(mv(bytes_of("\1\xab", 2)), "hex")), "'01ab'");
}

TEST_F(Arrays, MemoryviewCast) {
    ql_obj_t v = mv(bytes_of("\1\0\0\0", 4));
    ql_obj_t i = call_method(v, "cast", {str("i")});
    EXPECT_EQ(ql_obj_len(i), small(1));
    EXPECT_EQ(load(i, small(0)), small(1));
    ql_obj_t words = mv(arr("H", {small(1), small(2), small(3), small(4)}));
    ql_obj_t tail = load(words, sl(small(2), none()));
    ql_obj_t as_long = call_method(tail, "cast", {str("I")});
    // The tail starts 2 items of 2 bytes in, at byte 4, which is item 1 when counted in 4-byte
    // units. Its value is 3 + 4 * 65536 = 262147.
    EXPECT_EQ(rec(as_long)->free, 1u);
    EXPECT_EQ(repr(load(as_long, small(0))), "262147");
    ql_obj_t back = call_method(as_long, "cast", {str("B")});
    // Going to one-byte items turns the offset 1 into 1 * 4 = 4, and the length grows from 1 to 4
    // the same way.
    EXPECT_EQ(rec(back)->free, 4u);
    EXPECT_EQ(ql_obj_len(back), small(4));
    // The writable bit shares the typecode field with the code itself, so a cast that simply
    // replaced the field would lose it.
    EXPECT_NE(rec(back)->typecode & QL_OBJ_ARRAY_TYPECODE_FLAG_RW, 0u) << "the writable bit survives a cast";
    EXPECT_EQ(raised([&] { call_method(mv(bytes_of("abc")), "cast", {str("h")}); }),
              "TypeError: memoryview: length is not a multiple of itemsize");
    // A window starting on an odd byte cannot be counted in 2-byte items.
    ql_obj_t odd = load(mv(bytes_of("abcde")), sl(small(1), none()));
    // The 4 bytes left after the odd start divide evenly by 2, so it is the offset check alone
    // that can refuse this cast.
    EXPECT_EQ(raised([&] { call_method(odd, "cast", {str("h")}); }),
              "TypeError: memoryview: offset is not a multiple of itemsize");
    EXPECT_EQ(raised([&] { call_method(v, "cast", {str("x")}); }), "ValueError: bad typecode");
    EXPECT_EQ(raised([&] { call_method(v, "cast", {str("?")}); }), "ValueError: bad typecode");
}

TEST_F(Arrays, MemoryviewOffsetsNeverOverflowTheirField) {
    // The storage is a mere 16 bytes while the views made over it claim millions of items, so no
    // item of these views may be loaded or stored.
    static uint32_t words[4];
    // A view long enough to place offsets beyond 24 bits; slicing and
    // casting compute offsets without touching the items.
    ql_obj_t big_view = ql_obj_new_memoryview('B', 0x3000000, words);
    ql_obj_t half = load(big_view, sl(small(0x800000), none()));
    EXPECT_EQ(rec(half)->free, 0x800000u);
    // 0x800000 + 0x800000 is 0x1000000, one more than 24 bits hold. Cut to the field, the offset
    // would become 0 and the view would show the start of the storage.
    EXPECT_EQ(exc_type(catch_exception([&] { load(half, sl(small(0x800000), none())); })), "OverflowError")
        << "the offsets of nested slices add up beyond the field";
    EXPECT_EQ(exc_type(catch_exception([&] { load(big_view, sl(small(0x1000000), none())); })), "OverflowError");
    ql_obj_t word_view = ql_obj_new_memoryview('I', 0x800000, words);
    ql_obj_t far = load(word_view, sl(small(0x500000), none()));
    // Here the cast is what overflows: 0x500000 items of 4 bytes become a byte offset of
    // 0x1400000.
    EXPECT_EQ(exc_type(catch_exception([&] { call_method(far, "cast", {str("B")}); })), "OverflowError");
}

// Keeps the array pointer off this frame: the test checks what the
// collector frees.
__attribute__((noinline, no_sanitize("address"))) static void scrub_stack() {
    // A separate frame covers the stack that earlier calls used, and volatile forces the zeros to
    // be written although pad is never read. Pointers left there by finished calls could otherwise
    // still be found by a scan of the stack.
    volatile char pad[8192];
    for (auto &c : pad) {
        c = 0;
    }
}

TEST_F(Arrays, ViewOverGrownBytearrayKeepsItsStorage) {
    ql_obj_t b = ba("0123456789abcdef");
    // Meant to occupy the space behind the storage of b, so that the appends below can't extend it
    // where it lies and have to move it.
    ql_obj_t blocker = ba("blocks in-place growth of the first array");
    ql_obj_t v = mv(b);
    void *before = rec(b)->items;
    for (int i = 0; i < 64; i++) {
        call_method(b, "append", {small('+')});
    }
    // Without a move, b and v would still share storage and the rest of the test would show
    // nothing, so this stops it at once.
    ASSERT_NE(rec(b)->items.get(), before) << "the growth was meant to move the storage";
    store(b, small(0), small('X'));
    scrub_stack();
    // b no longer refers to the old storage, so the collector has to find it through the view.
    gc_collect();
    // Fill the heap with fresh blocks of a recognisable pattern: a freed
    // old storage would be reused and show through the view.
    for (int i = 0; i < 200; i++) {
        // The fillers have the 16-byte size of the old storage, which makes them likely to land in
        // its blocks if those had been freed.
        ql_obj_t filler = construct(&ql_type_bytearray, {small(16)});
        memset(rec(filler)->items, 0xee, 16);
    }
    EXPECT_EQ(rec(v)->items.get(), before);
    EXPECT_EQ(str_of(ql_obj_new_bytes(static_cast<const uint8_t *>(rec(v)->items.get()), rec(v)->len)),
              "b'0123456789abcdef'")
        << "the view still reads the storage it was made over";
    EXPECT_EQ(load(b, small(0)), small('X'));
    EXPECT_EQ(ql_obj_len(b), small(80));
    (void)blocker;
}

// A view lent for one call, over the stack and over memory above the handle
// range (a host library's buffer, lent through a heap copy): stores reach
// the memory when the lend ends, and then the view and the views made from
// it refuse every use.  An exception that leaves the lending frame ends the
// lend too, without copying back.
TEST_F(Arrays, LentViewsEndWithTheirLend) {
    void *host = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(host, MAP_FAILED);
    uint8_t *high = static_cast<uint8_t *>(host);
    memcpy(high, "abcd", 4);
    uint8_t low[4] = {'w', 'x', 'y', 'z'};
    const char *released = "ValueError: operation forbidden on released memoryview object";
    for (uint8_t *items : {high, low}) {
        ql_lent_view_t lease;
        ql_obj_t view = ql_lent_view_begin(&lease, items, 4, true);
        ql_obj_t slice = load(view, sl(small(1), none()));
        ql_obj_t cast = call_method(view, "cast", {str("H")});
        ql_obj_t again = mv(slice);
        // again starts at offset 1 through slice, so its item 0 is items[1].
        store(again, small(0), small('Q'));
        // For high the view works on a copy, so the Q arrives only through the copying done here,
        // and items[1] can't be checked any earlier.
        ql_lent_view_end(&lease);
        EXPECT_EQ(items[1], 'Q') << "a store through a view made from the lent one reaches the memory";
        for (ql_obj_t v : {view, slice, cast, again}) {
            EXPECT_EQ(raised([&] { ql_obj_len(v); }), released);
            ql_buffer_info_t info;
            EXPECT_EQ(raised([&] { ql_get_buffer(v, &info, QL_BUFFER_READ); }), released);
        }
    }
    ql_obj_t kept = QL_OBJ_NULL;
    EXPECT_EQ(exc_type(catch_exception([&] {
                  ql_lent_view_t lease;
                  kept = ql_lent_view_begin(&lease, high, 4, true);
                  store(kept, small(0), small('Z'));
                  // Index 9 is past the 4 items, so the exception leaves the frame without a call
                  // to ql_lent_view_end.
                  load(kept, small(9));
              })),
              "IndexError");
    EXPECT_EQ(high[0], 'a') << "a failed call's stores stay in the copy";
    EXPECT_EQ(raised([&] { load(kept, small(0)); }), released);
    munmap(host, 4096);
}

TEST_F(Arrays, BytearrayOverForeignMemoryNeverGrows) {
    // Static because the bytearray keeps pointing at this memory; the length 7 passed below leaves
    // out the terminating zero.
    static char storage[8] = "abcdefg";
    ql_obj_t b = ql_obj_new_bytearray_by_ref(7, storage);
    store(b, small(0), small('A'));
    EXPECT_EQ(storage[0], 'A');
    EXPECT_EQ(raised([&] { call_method(b, "append", {small(1)}); }),
              "ValueError: bytearray over fixed memory can't grow");
    EXPECT_EQ(raised([&] { store(b, sl(small(0), small(1)), bytes_of("xyz")); }),
              "ValueError: bytearray over fixed memory can't grow");
    EXPECT_EQ(exc_type(catch_exception([&] { op(QL_BINARY_OP_INPLACE_MULTIPLY, b, small(2)); })), "ValueError");
    EXPECT_EQ(rec(b)->items.get(), (void *)storage);
    EXPECT_EQ(repr(b), "bytearray(b'Abcdefg')") << "a refused growth changes nothing";
    // 3 bytes give way to one, so the length drops from 7 to 5 and two bytes of room remain behind
    // it.
    store(b, sl(small(0), small(3)), bytes_of("z"));
    EXPECT_EQ(repr(b), "bytearray(b'zdefg')") << "shrinking stays within the memory";
    // Inserting 2 bytes brings the length back to 7, exactly the size first handed over, so no
    // growth past the memory is asked for.
    store(b, sl(small(0), small(0)), bytes_of("yy"));
    EXPECT_EQ(repr(b), "bytearray(b'yyzdefg')") << "growth back into the freed room needs no reallocation";
    ql_buffer_info_t info;
    ASSERT_TRUE(ql_get_buffer(b, &info, QL_BUFFER_READ));
    EXPECT_EQ(info.typecode, BYTEARRAY_TYPECODE);
}

TEST_F(Arrays, HalfPrecisionArraysHoldTheirValues) {
    ql_obj_t e = construct(&ql_type_array, {str("e"), new_list({ql_obj_new_float(1.5f), small(-2)})});
    EXPECT_EQ(repr(e), "array('e', [1.5, -2.0])");
    ql_buffer_info_t info;
    ASSERT_TRUE(ql_get_buffer(e, &info, QL_BUFFER_READ));
    EXPECT_EQ(info.len, 4u);
    // 1.5 is 0x3e00 and -2.0 is 0xc000 as a half, each stored low byte first.
    EXPECT_EQ(0, memcmp(info.buf, "\x00\x3e\x00\xc0", 4));
    // The largest finite half is 65504, so 70000 becomes infinity. Integer items raise
    // OverflowError for a value out of range, float items don't here.
    store(e, small(0), ql_obj_new_float(70000.0f));
    EXPECT_EQ(repr(load(e, small(0))), "inf");
    // The right operand is a full copy with identical bytes and is still refused. Bytes are no
    // measure for floats: 0.0 and -0.0 are equal but stored differently.
    EXPECT_EQ(exc_type(catch_exception([&] { op(QL_BINARY_OP_EQUAL, e, load(e, sl(none(), none()))); })),
              "NotImplementedError")
        << "float items never compare by their bytes";
}

TEST_F(Arrays, IterationSeesTheLiveLength) {
    ql_obj_t b = ba("ab");
    ql_obj_iter_buf_t buf;
    ql_obj_t it = ql_getiter(b, &buf);
    EXPECT_EQ(ql_iternext(it), small('a'));
    // Appending after the first step shows that the end is tested against the current length at
    // each step, not against a length saved when the iterator was made.
    call_method(b, "append", {small('c')});
    EXPECT_EQ(ql_iternext(it), small('b'));
    EXPECT_EQ(ql_iternext(it), small('c'));
    EXPECT_EQ(ql_iternext(it), QL_OBJ_NULL);
    EXPECT_EQ(ql_getiter(it, nullptr), it) << "the iterator is its own iterator";
    EXPECT_EQ(repr(ql_unary_op(QL_UNARY_OP_BOOL, ba(""))), "False");
    EXPECT_EQ(exc_type(catch_exception([&] { ql_unary_op(QL_UNARY_OP_HASH, b); })), "TypeError");
}

TEST_F(Arrays, MethodTablesAreWindowsOnTheSharedTable) {
    // The parts take the type of the object that was split, bytearray, although the separator is
    // bytes.
    EXPECT_EQ(repr(call_method(ba("a,b"), "split", {bytes_of(",")})), "[bytearray(b'a'), bytearray(b'b')]");
    EXPECT_EQ(repr(call_method(ba("hi"), "decode")), "'hi'");
    EXPECT_EQ(repr(call_method(ba("\x01\xab"), "hex")), "'01ab'");
    EXPECT_EQ(call_method(ba("xaby"), "find", {ba("ab")}), small(1));
    ql_obj_t h = arr("h", {});
    call_method(h, "append", {small(1)});
    EXPECT_EQ(repr(h), "array('h', [1])");
    EXPECT_EQ(exc_type(catch_exception([&] { call_method(h, "find", {small(1)}); })), "AttributeError")
        << "array has append and extend only";
    EXPECT_EQ(exc_type(catch_exception([] { call_method(mv(ba("ab")), "append", {small(1)}); })), "AttributeError");
}

TEST_F(Arrays, ArrayModule) {
    ql_obj_t module = ql_module_get_builtin(q("array"), true);
    ASSERT_EQ(module, QL_OBJ_FROM_PTR(&ql_module_array));
    EXPECT_EQ(ql_load_attr(module, q("array")), QL_OBJ_FROM_PTR(&ql_type_array));
    EXPECT_EQ(str_of(ql_load_attr(module, q("__name__"))), "array");
}

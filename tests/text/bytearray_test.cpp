// The text methods and operators with bytearray: it counts as bytes for
// argument checks, and results of its kind are bytearrays (except the empty
// results of strip and partition, the shared empty bytes).
#include <string>

#include "py/objarray.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/text/text_util.h"

namespace {

using Bytearray = CoreTest;

// The length comes from strlen, so test data made here ends at its first zero byte.
ql_obj_t ba(const char *data) {
    return ql_obj_new_bytearray(strlen(data), data);
}

bool is_bytearray(ql_obj_t o) {
    return ql_obj_is_type(o, &ql_type_bytearray);
}

TEST_F(Bytearray, ResultsKeepTheReceiversType) {
    ql_obj_t up = call(ba("ab"), "upper");
    EXPECT_TRUE(is_bytearray(up));
    EXPECT_EQ(text_of(up), "AB");
    // Appending changes the result in place, so it must own storage that can be enlarged.
    call(up, "append", {QL_OBJ_NEW_SMALL_INT('C')});
    EXPECT_EQ(text_of(up), "ABC") << "a result made from a buffer can still grow";

    ql_obj_t parts = call(ba("a,b"), "split", {bytes(",")});
    ql_obj_items_t items = ql_obj_get_items(parts);
    size_t n = items.size();
    ASSERT_EQ(n, 2u);
    EXPECT_TRUE(is_bytearray(items[0]) && is_bytearray(items[1]));
    EXPECT_EQ(text_of(items[1]), "b");

    ql_obj_t list_items[1] = {bytes("a")};
    // The separator's type decides the result's type; the list here holds plain bytes.
    ql_obj_t joined = call(ba(","), "join", {ql_obj_new_list(1, list_items)});
    EXPECT_TRUE(is_bytearray(joined));
    EXPECT_TRUE(is_bytearray(call(ba("x y"), "replace", {bytes(" "), ba("-")})));
    EXPECT_TRUE(is_bytearray(call(ba("x"), "center", {QL_OBJ_NEW_SMALL_INT(3)})));
    // The empty bytearray only leads to the method; its contents play no part in the result.
    EXPECT_TRUE(is_bytearray(call(ba(""), "fromhex", {str("ff")})));
    EXPECT_TRUE(is_bytearray(call(ba("{}"), "format", {QL_OBJ_NEW_SMALL_INT(1)})));
    EXPECT_EQ(text_of(call(ba("{}"), "format", {QL_OBJ_NEW_SMALL_INT(1)})), "1");
}

TEST_F(Bytearray, EmptyResultsAreTheSharedEmptyBytes) {
    // This compares the objects themselves, not their contents. A caller that wants to change a
    // strip result must therefore allow for it not being a bytearray.
    EXPECT_EQ(call(ba("  "), "strip"), ql_const_empty_bytes);
    ql_obj_t p = call(ba("abc"), "partition", {bytes(",")});
    // Without a match the separator slot is the shared empty object as well.
    EXPECT_EQ(ql_obj_to_ptr<ql_obj_tuple_t>(p)->items[1], ql_const_empty_bytes);
    ql_obj_t s = ba("a,b");
    // With a match all three parts are bytearrays, though the separator was passed as bytes.
    ql_obj_t q = call(s, "partition", {bytes(",")});
    ql_obj_t *items = ql_obj_to_ptr<ql_obj_tuple_t>(q)->items;
    EXPECT_TRUE(is_bytearray(items[0]) && is_bytearray(items[1]) && is_bytearray(items[2]))
        << "the separator is copied into the receiver's type";
}

TEST_F(Bytearray, CountsAsBytesInArgumentsAndOperators) {
    EXPECT_EQ(call(bytes("abc"), "find", {ba("c")}), QL_OBJ_NEW_SMALL_INT(2));
    // An integer argument stands for one byte value: 'b' is found at index 1.
    EXPECT_EQ(call(ba("abc"), "find", {QL_OBJ_NEW_SMALL_INT('b')}), QL_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(call(ba("abc"), "startswith", {bytes("ab")}), ql_const_true);
    ql_obj_t list_items[2] = {bytes("a"), ba("b")};
    // The mirror of the join above: a bytes separator gives bytes, even with a bytearray among the
    // items.
    ql_obj_t joined = call(bytes(","), "join", {ql_obj_new_list(2, list_items)});
    EXPECT_TRUE(ql_obj_is_type(joined, &ql_type_bytes));
    EXPECT_EQ(text_of(joined), "a,b");
    // Only the binary types mix with each other; text still has to be refused, both as an argument
    // here and in the join of a str below.
    EXPECT_EQ(raised([] { call(ba("abc"), "find", {str("a")}); }),
              "TypeError: can't convert 'str' object to bytes implicitly");
    ql_obj_t bytearray_items[1] = {ba("a")};
    ql_obj_t bytearray_list = ql_obj_new_list(1, bytearray_items);
    EXPECT_EQ(raised([&] { call(str(","), "join", {bytearray_list}); }),
              "TypeError: join expects a list of str/bytes objects consistent with self object");

    auto op = ql_obj_str_binary_op;
    // With an empty left side, handing back the right operand would give the correct contents but
    // the wrong type, and an object that can be changed through either name.
    ql_obj_t sum = op(QL_BINARY_OP_ADD, ql_const_empty_bytes, ba("x"));
    EXPECT_TRUE(ql_obj_is_type(sum, &ql_type_bytes)) << "b'' + bytearray is a new bytes";
    EXPECT_EQ(op(QL_BINARY_OP_CONTAINS, bytes("abc"), ba("b")), ql_const_true);
    // Ordering works across the two types as well, decided here by the second byte, 'b' before
    // 'c'.
    EXPECT_EQ(op(QL_BINARY_OP_LESS, bytes("ab"), ba("ac")), ql_const_true);
    EXPECT_EQ(text_of(call(ba("\xc3\xa9"), "decode")), "\xc3\xa9");
    EXPECT_EQ(text_of(call(ba("\x01\xab"), "hex", {str(":")})), "01:ab");
}

} // namespace

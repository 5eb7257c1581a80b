// Tuples and enumerate.
#include "py/objslice.h"
#include "py/objtuple.h"
#include "tests/runtime/runtime_helpers.h"

// Checks the tuple and enumerate types through the runtime's generic entry points: construction,
// operators, subscripts, iteration and printing. Two kinds of check recur. Comparing handles
// directly proves that the very same object or small int comes back, while comparing repr text
// looks at content only. Failing calls run inside raised or catch_exception, which turn the
// exception into something to compare.
class Tuples : public CoreTest {};

TEST_F(Tuples, EmptyResultsAreTheSharedEmptyTuple) {
    EXPECT_EQ(construct(&ql_type_tuple), ql_const_empty_tuple);
    EXPECT_EQ(construct(&ql_type_tuple, {new_list({})}), ql_const_empty_tuple);
    ql_obj_t t = new_tuple({small(1), small(2)});
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_MULTIPLY, t, small(0)), ql_const_empty_tuple);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_MULTIPLY, t, small(-3)), ql_const_empty_tuple);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_MULTIPLY, ql_const_empty_tuple, small(5)), ql_const_empty_tuple);
    EXPECT_EQ(construct(&ql_type_tuple, {t}), t) << "an exact tuple is returned as it is";
}

TEST_F(Tuples, PrintedForms) {
    EXPECT_EQ(repr(new_tuple({small(1)})), "(1,)");
    EXPECT_EQ(repr(ql_const_empty_tuple), "()");
    EXPECT_EQ(repr(new_tuple({small(1), str("a")})), "(1, 'a')");
    std::string out;
    // Under PRINT_JSON a one-item tuple loses the trailing comma that repr gives it, because (1,)
    // becomes the JSON list [1].
    ql_print_ext_t print = {string_sink(&out), ", ", ": "};
    ql_obj_print_helper(&print.base, new_tuple({small(1)}), PRINT_JSON);
    EXPECT_EQ(out, "[1]");
}

TEST_F(Tuples, SlicesIndexesAndOrdering) {
    ql_obj_t t = new_tuple({small(1), small(2), small(3)});
    EXPECT_EQ(repr(ql_obj_subscr(t, ql_obj_new_slice(small(1), ql_const_none, ql_const_none), QL_OBJ_SENTINEL)),
              "(2, 3)");
    // A start of 5 lies past the length of 3, so the slice is clamped to nothing instead of
    // raising, unlike the plain index 3 below.
    EXPECT_EQ(ql_obj_subscr(t, ql_obj_new_slice(small(5), ql_const_none, ql_const_none), QL_OBJ_SENTINEL),
              ql_const_empty_tuple);
    EXPECT_EQ(raised([&] { ql_obj_subscr(t, ql_obj_new_slice(ql_const_none, ql_const_none, small(2)), QL_OBJ_SENTINEL); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(raised([&] { ql_obj_subscr(t, small(3), QL_OBJ_SENTINEL); }), "IndexError: index out of range");
    // The third argument picks the operation: QL_OBJ_SENTINEL asks for a load, an ordinary value
    // such as 9 for a store, which a tuple refuses.
    EXPECT_EQ(exc_type(catch_exception([&] { ql_obj_subscr(t, small(0), small(9)); })), "TypeError");
    // (1, 2) matches the first two items of (1, 2, 3), so the shorter length decides and makes it
    // less.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_LESS, new_tuple({small(1), small(2)}), t), ql_const_true);
    EXPECT_EQ(exc_type(catch_exception([&] { ql_binary_op(QL_BINARY_OP_LESS, t, new_list({small(1)})); })),
              "TypeError");
    EXPECT_EQ(repr(ql_binary_op(QL_BINARY_OP_ADD, t, new_tuple({small(4)}))), "(1, 2, 3, 4)");
    EXPECT_EQ(call_method(t, "index", {small(3)}), small(2));
    EXPECT_EQ(call_method(t, "count", {small(3)}), small(1));
}

TEST_F(Tuples, IteratorLivesInTheCallersBuffer) {
    ql_obj_t t = new_tuple({small(1), small(2)});
    // The iterator is built inside buf, so buf has to outlive every use of it.
    ql_obj_iter_buf_t buf;
    ql_obj_t it = ql_getiter(t, &buf);
    EXPECT_EQ(ql_obj_to_ptr<ql_obj_iter_buf_t>(it), &buf);
    EXPECT_EQ(std::string(ql_obj_get_type_str(it)), "iterator");
    EXPECT_EQ(ql_iternext(it), small(1));
    EXPECT_EQ(ql_iternext(it), small(2));
    EXPECT_EQ(ql_iternext(it), QL_OBJ_NULL);
}

TEST_F(Tuples, EqualTuplesHashEqual) {
    ql_obj_t a = new_tuple({small(1), str("x")});
    ql_obj_t b = new_tuple({small(1), str("x")});
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, a), ql_unary_op(QL_UNARY_OP_HASH, b));
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EQUAL, a, b), ql_const_true);
}

TEST_F(Tuples, EnumerateCountsFromStart) {
    ql_obj_t letters = new_list({str("a"), str("b")});
    ql_obj_t e = construct(&ql_type_enumerate, {letters, small(5)});
    EXPECT_EQ(repr(ql_iternext(e)), "(5, 'a')");
    EXPECT_EQ(repr(ql_iternext(e)), "(6, 'b')");
    EXPECT_EQ(ql_iternext(e), QL_OBJ_NULL);
    ql_obj_t e2 = construct(&ql_type_enumerate, {letters}, {{"start", small(-1)}});
    EXPECT_EQ(repr(ql_iternext(e2)), "(-1, 'a')");
}

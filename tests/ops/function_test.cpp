// Function objects: call shapes of built-in functions, closures, bound
// methods (equality, hash, calls), cells and bytecode function records.
#include <string>

#include "py/gc.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "tests/ops/ops_fixture.h"

namespace {

// Checks how calls reach function objects and what the callee then sees. Native functions are
// wrapped as function objects and called directly, through a closure or through a bound method;
// call_text turns an outcome into text, while the recording callees leave their arguments in
// g_recorded to be read after the call. Argument arrays hold the positionals first, then key and
// value words in turn, with keywords counted in pairs. Closures put their cells, and bound methods
// their self, before the caller's arguments. Bound-method equality, refused attribute stores and
// cell contents are checked too.
ql_obj_t two_args(ql_obj_t a, ql_obj_t b) {
    return ql_binary_op(QL_BINARY_OP_SUBTRACT, a, b);
}
QL_DEFINE_CONST_FUN_OBJ_2(two_args_obj, two_args);

ql_obj_t one_or_two(size_t n_args, const ql_obj_t *args) {
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)n_args);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(one_or_two_obj, 1, 2, one_or_two);

// Success and failure both come back as text, so one EXPECT_EQ covers either. The exception is
// tested first because result is still null when the call raised, and repr must not be given that
// null.
std::string call_text(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_obj_t result = QL_OBJ_NULL;
    ql_obj_t exc = catch_exception([&] { result = ql_call_function_n_kw(fun, n_args, n_kw, args); });
    return exc != QL_OBJ_NULL ? exc_line(exc) : repr(result);
}

TEST_F(OpsTest, BuiltinFunctionsCheckTheirCallShape) {
    // Laid out so that one array serves several shapes: with two positionals and one pair it reads
    // 5, 3, k=1, and with fewer counts the tail is ignored.
    ql_obj_t args[4] = {QL_OBJ_NEW_SMALL_INT(5), QL_OBJ_NEW_SMALL_INT(3), qobj("k"), QL_OBJ_NEW_SMALL_INT(1)};
    ql_obj_t fixed = QL_OBJ_FROM_PTR(&two_args_obj);
    ql_obj_t var = QL_OBJ_FROM_PTR(&one_or_two_obj);
    EXPECT_EQ(call_text(fixed, 2, 0, args), "2");
    EXPECT_EQ(call_text(fixed, 1, 0, args), "TypeError: function takes 2 positional arguments but 1 were given");
    EXPECT_EQ(call_text(fixed, 2, 1, args), "TypeError: function doesn't take keyword arguments");
    // The 2 here is the argument count that one_or_two returns, not the difference 5 - 3 that gave
    // the same text above.
    EXPECT_EQ(call_text(var, 2, 0, args), "2");
    EXPECT_EQ(call_text(var, 0, 0, args), "TypeError: function missing 1 required positional arguments");
    EXPECT_EQ(call_text(var, 3, 0, args), "TypeError: function expected at most 2 arguments, got 3");
    // Starting one word later gives the positional 3 and the pair k=1. The count of 1 is within
    // the limits, so the keyword alone causes the error.
    EXPECT_EQ(call_text(var, 1, 1, args + 1), "TypeError: function doesn't take keyword arguments");
    EXPECT_EQ(repr(QL_OBJ_FROM_PTR(ql_obj_get_type(fixed))), "<class 'function'>");
    EXPECT_EQ(one_or_two_obj.sig, 0x20004u) << "signature packing";
}

TEST_F(OpsTest, KeywordFunctionsReceiveTheCallersPairsAsAMap) {
    // One positional and two pairs take 1 + 2 * 2 = 5 words.
    ql_obj_t args[5] = {QL_OBJ_NEW_SMALL_INT(1), qobj("x"), QL_OBJ_NEW_SMALL_INT(2), qobj("y"), QL_OBJ_NEW_SMALL_INT(3)};
    ql_call_function_n_kw(QL_OBJ_FROM_PTR(&record_call_obj), 1, 2, args);
    EXPECT_EQ(recorded_args(), "1");
    EXPECT_EQ(recorded_kw(), "x=2, y=3");
}

// --- closures --------------------------------------------------------------------------------

size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

size_t g_heap_used_in_call;

// The heap is measured inside the call, while the argument array built for it still exists; a
// reading after the return could miss an array that was already released. The arguments are copied
// so that the test can look at them later.
ql_obj_t note_heap(size_t n_args, const ql_obj_t *args) {
    g_heap_used_in_call = heap_used();
    g_recorded.args.assign(args, args + n_args);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_VAR(note_heap_obj, 0, note_heap);

TEST_F(OpsTest, ClosureCellsArriveFirstAndFewArgumentsNeedNoHeap) {
    ql_obj_t cells[2] = {ql_obj_new_cell(qobj("c1")), ql_obj_new_cell(qobj("c2"))};
    ql_obj_t closure = ql_obj_new_closure(QL_OBJ_FROM_PTR(&note_heap_obj), 2, cells);
    ql_obj_t args[4] = {QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(2), QL_OBJ_NEW_SMALL_INT(3),
                        QL_OBJ_NEW_SMALL_INT(4)};
    // Taken after the cells and the closure exist, so that their own allocations do not count.
    size_t before = heap_used();
    // Two cells and three arguments make five words, the largest count tested here that must leave
    // the heap unchanged.
    ql_call_function_n_kw(closure, 3, 0, args);
    EXPECT_EQ(g_heap_used_in_call, before) << "five words in all allocated";
    ASSERT_EQ(g_recorded.args.size(), 5u);
    EXPECT_EQ(g_recorded.args[0], cells[0]);
    EXPECT_EQ(g_recorded.args[1], cells[1]);
    EXPECT_EQ(g_recorded.args[4], QL_OBJ_NEW_SMALL_INT(3));
    // A fourth argument makes six words, and the array must now come from the heap.
    ql_call_function_n_kw(closure, 4, 0, args);
    EXPECT_GT(g_heap_used_in_call, before) << "six words in all took no heap array";
    ASSERT_EQ(g_recorded.args.size(), 6u);
    EXPECT_EQ(g_recorded.args[5], QL_OBJ_NEW_SMALL_INT(4));
}

TEST_F(OpsTest, ClosureKeywordsFollowTheCellsAndPositionals) {
    ql_obj_t cells[1] = {ql_obj_new_cell(QL_OBJ_NULL)};
    ql_obj_t closure = ql_obj_new_closure(QL_OBJ_FROM_PTR(&record_call_obj), 1, cells);
    ql_obj_t args[5] = {QL_OBJ_NEW_SMALL_INT(1), qobj("x"), QL_OBJ_NEW_SMALL_INT(2), qobj("y"),
                        QL_OBJ_NEW_SMALL_INT(3)};
    ql_call_function_n_kw(closure, 1, 2, args);
    // One cell plus one positional. The pairs go into the keyword map and do not add to this
    // count.
    EXPECT_EQ(g_recorded.args.size(), 2u);
    EXPECT_EQ(recorded_kw(), "x=2, y=3");
}

// --- bound methods ---------------------------------------------------------------------------

TEST_F(OpsTest, BoundMethodsOfOneMethodAndSelfAreEqualAndHashAlike) {
    ql_obj_t meth = QL_OBJ_FROM_PTR(&two_args_obj);
    // A tuple serves as self because a second one with equal contents can be built below.
    ql_obj_t self = ql_obj_new_tuple(1, &meth);
    ql_obj_t a = ql_obj_new_bound_meth(meth, self);
    ql_obj_t b = ql_obj_new_bound_meth(meth, self);
    // The two must be separate objects, or the equality check would show nothing beyond identity.
    ASSERT_NE(a, b);
    EXPECT_TRUE(ql_obj_equal(a, b));
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, a), ql_unary_op(QL_UNARY_OP_HASH, b));
    // Equal but distinct selves make unequal bound methods.
    ql_obj_t other_self = ql_obj_new_tuple(1, &meth);
    // Guards the next check: the selves have to be equal by value for the inequality to show that
    // self is compared by identity.
    ASSERT_TRUE(ql_obj_equal(self, other_self));
    EXPECT_FALSE(ql_obj_equal(a, ql_obj_new_bound_meth(meth, other_self)));
    EXPECT_FALSE(ql_obj_equal(a, ql_obj_new_bound_meth(QL_OBJ_FROM_PTR(&one_or_two_obj), self)));
    EXPECT_EQ(repr(a), "<bound_method>");
    EXPECT_EQ(exc_line(catch_exception([&] { ql_binary_op(QL_BINARY_OP_LESS, a, b); })),
              "TypeError: unsupported types for __lt__: 'bound_method', 'bound_method'");
}

TEST_F(OpsTest, BoundMethodCallPutsSelfFirstAndReleasesItsArray) {
    ql_obj_t bound = ql_obj_new_bound_meth(QL_OBJ_FROM_PTR(&record_call_obj), qobj("me"));
    ql_obj_t args[3] = {QL_OBJ_NEW_SMALL_INT(1), qobj("k"), QL_OBJ_NEW_SMALL_INT(2)};
    ql_call_function_n_kw(bound, 1, 1, args);
    EXPECT_EQ(recorded_args(), "'me', 1");
    EXPECT_EQ(recorded_kw(), "k=2");
    EXPECT_EQ(ql_pystack_usage(), 0u);
    // Two words reach two_args, so the argument count is accepted and the error comes from 'me' -
    // 1 inside the callee, after the array has been built.
    ql_obj_t failing = ql_obj_new_bound_meth(QL_OBJ_FROM_PTR(&two_args_obj), qobj("me"));
    EXPECT_EQ(exc_line(catch_exception([&] { ql_call_function_n_kw(failing, 1, 0, args); })),
              "TypeError: unsupported types for __sub__: 'str', 'int'");
    EXPECT_EQ(ql_pystack_usage(), 0u) << "the handler did not release the array";
}

TEST_F(OpsTest, FunctionObjectsTakeNoAttributeStores) {
    ql_obj_t cells[1] = {ql_obj_new_cell(QL_OBJ_NULL)};
    // The cell merely fills the places of self and closed-over value, since none of the targets is
    // called.
    ql_obj_t targets[3] = {QL_OBJ_FROM_PTR(&two_args_obj), ql_obj_new_bound_meth(QL_OBJ_FROM_PTR(&two_args_obj), cells[0]),
                           ql_obj_new_closure(QL_OBJ_FROM_PTR(&two_args_obj), 1, cells)};
    for (ql_obj_t target : targets) {
        EXPECT_EQ(exc_line(catch_exception([&] { ql_store_attr(target, qs("x"), ql_const_none); })),
                  "AttributeError: can't set attribute 'x'")
            << repr(target);
    }
}

TEST_F(OpsTest, CellsHoldTheirValue) {
    ql_obj_t cell = ql_obj_new_cell(QL_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(ql_obj_to_ptr<ql_obj_cell_t>(cell)->obj, QL_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(repr(cell), "<>");
    // An empty cell is legal and keeps its null.
    EXPECT_EQ(ql_obj_to_ptr<ql_obj_cell_t>(ql_obj_new_cell(QL_OBJ_NULL))->obj, QL_OBJ_NULL);
}

} // namespace

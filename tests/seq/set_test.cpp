// set and frozenset: construction, printing, methods, set algebra through
// methods and operators, subset comparisons, hashing and iteration.
#include "py/objlist.h"
#include "py/objset.h"
#include "tests/seq/seq_helpers.h"

// Checks set and frozenset through their constructors, methods and operators. Slot order is not
// part of what the tests promise, so sets that may hold several elements are compared as a sorted
// list, and repr is used directly only where at most one element is left. The mutating tests carry
// one set through a chain of calls, each expectation depending on the calls before it. Operators
// and methods are tested apart because they differ in the operands they accept and in the type
// they return.
class Sets : public CoreTest {};

// Builds through a list, so duplicates and unhashable elements reach the set constructor itself.
static ql_obj_t set_of(std::initializer_list<ql_obj_t> items) {
    return construct(&ql_type_set, {new_list(items)});
}
static ql_obj_t frozen_of(std::initializer_list<ql_obj_t> items) {
    return construct(&ql_type_frozenset, {new_list(items)});
}
// Elements in a fixed order, whatever the slot order: the repr of the sorted
// list of elements.
static std::string sorted(ql_obj_t set) {
    // Sorts a copy, which leaves the set as it was. The elements must be comparable with each
    // other, or the sort raises.
    ql_obj_t list = as_list(set);
    call_method(list, "sort");
    return repr(list);
}

TEST_F(Sets, ConstructionAndPrinting) {
    EXPECT_EQ(repr(construct(&ql_type_set)), "set()");
    EXPECT_EQ(repr(construct(&ql_type_frozenset)), "frozenset()");
    EXPECT_EQ(repr(set_of({small(1)})), "{1}");
    EXPECT_EQ(repr(frozen_of({small(1)})), "frozenset({1})");
    EXPECT_EQ(repr(set_of({small(1), small(1), small(1)})), "{1}") << "duplicates collapse";
    ql_obj_t items[] = {small(2), small(3), small(2)};
    // Builds from a count and an array; the second 2 collapses, leaving two elements, and the
    // store of 4 makes three.
    ql_obj_t display = ql_obj_new_set(3, items);
    EXPECT_EQ(sorted(display), "[2, 3]");
    ql_obj_set_store(display, small(4));
    EXPECT_EQ(ql_obj_len(display), small(3));
    ql_obj_t f = frozen_of({small(1)});
    EXPECT_NE(construct(&ql_type_frozenset, {f}), f) << "frozenset(x) always builds a new object";
    // At most one iterable is accepted: several elements have to be passed inside one.
    EXPECT_EQ(exc_type(catch_exception([] { construct(&ql_type_set, {small(1), small(2)}); })), "TypeError");
    EXPECT_EQ(exc_type(catch_exception([] { construct(&ql_type_set, {}, {{"x", small(1)}}); })), "TypeError");
    EXPECT_EQ(exc_type(catch_exception([] { set_of({new_list({})}); })), "TypeError")
        << "an unhashable element";
}

TEST_F(Sets, MutatingMethods) {
    ql_obj_t s = set_of({small(1), small(2)});
    call_method(s, "add", {small(3)});
    // discard ignores a missing element, where remove raises for the same value.
    EXPECT_EQ(call_method(s, "discard", {small(9)}), ql_const_none);
    call_method(s, "remove", {small(1)});
    ql_obj_t exc = catch_exception([&] { call_method(s, "remove", {small(9)}); });
    EXPECT_EQ(exc_type(exc), "KeyError");
    EXPECT_EQ(repr(ql_obj_exception_get_value(exc)), "9") << "KeyError carries the element";
    EXPECT_EQ(sorted(s), "[2, 3]");
    // Several iterables of different types are merged in one call; the 2 already present changes
    // nothing.
    call_method(s, "update", {new_list({small(4)}), new_tuple({small(5), small(2)})});
    EXPECT_EQ(sorted(s), "[2, 3, 4, 5]");
    call_method(s, "difference_update", {new_list({small(2)}), new_list({small(3)})});
    EXPECT_EQ(sorted(s), "[4, 5]");
    // An element on both sides goes and one on a single side stays: 4, 5 against 5, 6 leaves 4, 6.
    call_method(s, "symmetric_difference_update", {new_list({small(5), small(6)})});
    EXPECT_EQ(sorted(s), "[4, 6]");
    call_method(s, "intersection_update", {new_list({small(6), small(7)})});
    EXPECT_EQ(repr(s), "{6}");
    // One element is left, so the result of pop is certain here; the next call meets the empty set
    // and raises with a message instead of an element.
    EXPECT_EQ(call_method(s, "pop"), small(6));
    EXPECT_EQ(raised([&] { call_method(s, "pop"); }), "KeyError: pop from empty set");
    ql_obj_t t = set_of({small(1), small(2)});
    call_method(t, "clear");
    EXPECT_EQ(repr(t), "set()");
    call_method(t, "add", {small(1)});
    EXPECT_EQ(repr(t), "{1}") << "a cleared set grows again";
}

// Passing the set to its own method makes source and target the same table, so a method that
// changes it while reading from it could skip elements or lose them.
TEST_F(Sets, MethodsWithTheReceiverItself) {
    ql_obj_t s = set_of({small(1), small(2)});
    EXPECT_EQ(repr(call_method(s, "difference", {s})), "set()");
    // difference works on a new set; the receiver keeps both elements.
    EXPECT_EQ(ql_obj_len(s), small(2));
    call_method(s, "intersection_update", {s});
    EXPECT_EQ(ql_obj_len(s), small(2));
    ql_obj_t copy = call_method(s, "intersection", {s});
    // The intersection with itself equals the set but must be a separate object, or changing the
    // result would change the receiver.
    EXPECT_NE(copy, s);
    EXPECT_EQ(sorted(copy), "[1, 2]");
    // The in-place form has to empty the set completely, although it removes the very elements it
    // is given.
    call_method(s, "difference_update", {s});
    EXPECT_EQ(repr(s), "set()");
}

TEST_F(Sets, ResultTypes) {
    ql_obj_t f = frozen_of({small(1), small(2)});
    // The intersection method answers a plain set even for a frozenset, whereas |, copy and union
    // keep the receiver's type.
    EXPECT_TRUE(ql_obj_is_type(call_method(f, "intersection", {set_of({small(2)})}), &ql_type_set));
    EXPECT_TRUE(ql_obj_is_type(op(QL_BINARY_OP_OR, f, set_of({small(3)})), &ql_type_frozenset));
    EXPECT_TRUE(ql_obj_is_type(call_method(f, "copy"), &ql_type_frozenset));
    EXPECT_TRUE(ql_obj_is_type(call_method(f, "union", {new_list({small(3)})}), &ql_type_frozenset));
    ql_obj_t grown = op(QL_BINARY_OP_INPLACE_OR, f, set_of({small(3)}));
    EXPECT_NE(grown, f) << "|= on a frozenset makes a new object";
    EXPECT_EQ(sorted(f), "[1, 2]");
    EXPECT_EQ(sorted(grown), "[1, 2, 3]");
    ql_obj_t s = set_of({small(1), small(2)});
    // On a mutable set the in-place operator changes the left operand and returns that same
    // object, so the expectation checks identity; the frozenset above had to give a new one.
    EXPECT_EQ(op(QL_BINARY_OP_INPLACE_AND, s, frozen_of({small(2), small(9)})), s);
    EXPECT_EQ(repr(s), "{2}");
    // frozenset has no add at all, so the lookup fails before any call is made.
    EXPECT_EQ(exc_type(catch_exception([&] { call_method(f, "add", {small(1)}); })), "AttributeError");
}

TEST_F(Sets, Operators) {
    struct Case {
        ql_binary_op_t op;
        ql_obj_t lhs;
        ql_obj_t rhs;
        const char *expected; // sorted elements, a bool, or the exception type
    };
    // The order comparisons mean subset, not size: {3} is not less than {1, 2}, and a set is never
    // less than itself. Operators demand a set on both sides, except that equality with a list is
    // simply false. A list looked up with in raises even when the set is empty, so the element is
    // hashed before an empty set can answer.
    const Case cases[] = {
        {QL_BINARY_OP_OR, set_of({small(1)}), set_of({small(2)}), "[1, 2]"},
        {QL_BINARY_OP_AND, set_of({small(1), small(2)}), set_of({small(2), small(3)}), "[2]"},
        {QL_BINARY_OP_SUBTRACT, set_of({small(1), small(2)}), set_of({small(2)}), "[1]"},
        {QL_BINARY_OP_XOR, set_of({small(1), small(2)}), set_of({small(2), small(3)}), "[1, 3]"},
        {QL_BINARY_OP_INPLACE_SUBTRACT, set_of({small(1), small(2)}), frozen_of({small(1)}), "[2]"},
        {QL_BINARY_OP_INPLACE_XOR, frozen_of({small(1)}), set_of({small(1)}), "[]"},
        {QL_BINARY_OP_EQUAL, set_of({small(1), small(2)}), frozen_of({small(2), small(1)}), "True"},
        {QL_BINARY_OP_EQUAL, frozen_of({small(1), small(2)}), set_of({small(1), small(2)}), "True"},
        {QL_BINARY_OP_EQUAL, set_of({small(1)}), set_of({small(1), small(2)}), "False"},
        {QL_BINARY_OP_EQUAL, set_of({small(1)}), new_list({small(1)}), "False"},
        {QL_BINARY_OP_NOT_EQUAL, set_of({small(1)}), set_of({small(2)}), "True"},
        {QL_BINARY_OP_LESS, set_of({small(1)}), set_of({small(1)}), "False"},
        {QL_BINARY_OP_LESS_EQUAL, set_of({small(1)}), set_of({small(1)}), "True"},
        {QL_BINARY_OP_LESS, set_of({small(1)}), set_of({small(1), small(2)}), "True"},
        {QL_BINARY_OP_LESS, set_of({small(3)}), set_of({small(1), small(2)}), "False"},
        {QL_BINARY_OP_MORE, set_of({small(1), small(2)}), set_of({small(1)}), "True"},
        {QL_BINARY_OP_MORE_EQUAL, set_of({small(1)}), set_of({small(1), small(2)}), "False"},
        {QL_BINARY_OP_OR, set_of({small(1)}), new_list({small(2)}), "TypeError"},
        {QL_BINARY_OP_LESS, set_of({small(1)}), new_list({small(2)}), "TypeError"},
        {QL_BINARY_OP_ADD, set_of({small(1)}), set_of({small(2)}), "TypeError"},
        {QL_BINARY_OP_IN, small(1), set_of({small(1)}), "True"},
        {QL_BINARY_OP_IN, small(2), frozen_of({small(1)}), "False"},
        {QL_BINARY_OP_IN, new_list({small(1)}), set_of({small(1)}), "TypeError"},
        {QL_BINARY_OP_IN, new_list({small(1)}), construct(&ql_type_set), "TypeError"},
    };
    for (const Case &c : cases) {
        // Stays QL_OBJ_NULL if the operator raises, which is why the exception is looked at first
        // below.
        ql_obj_t result = QL_OBJ_NULL;
        ql_obj_t exc = catch_exception([&] { result = op(c.op, c.lhs, c.rhs); });
        // Booleans are printed as they are, since sorted would try to iterate them; other results
        // are taken to be sets.
        std::string got = exc != QL_OBJ_NULL ? exc_type(exc)
                          : (result == ql_const_true || result == ql_const_false) ? repr(result)
                                                                                   : sorted(result);
        EXPECT_EQ(got, c.expected) << repr(c.lhs) << " op " << c.op << " " << repr(c.rhs);
    }
}

TEST_F(Sets, SubsetMethodsTakeAnyIterable) {
    ql_obj_t s = set_of({small(1), small(2)});
    // A list is accepted here although the matching operator <= refuses one.
    EXPECT_EQ(call_method(s, "issubset", {new_list({small(1), small(2), small(3)})}), ql_const_true);
    EXPECT_EQ(call_method(s, "issubset", {new_list({small(1)})}), ql_const_false);
    EXPECT_EQ(call_method(s, "issuperset", {new_tuple({small(1)})}), ql_const_true);
    EXPECT_EQ(call_method(s, "isdisjoint", {new_list({small(3)})}), ql_const_true);
    // The shared 2 comes second, so a single element that is not in the set must not settle the
    // answer.
    EXPECT_EQ(call_method(s, "isdisjoint", {new_list({small(3), small(2)})}), ql_const_false);
    EXPECT_EQ(sorted(call_method(s, "union", {new_list({small(3)})})), "[1, 2, 3]");
    EXPECT_EQ(sorted(call_method(s, "symmetric_difference", {new_list({small(2), small(4)})})), "[1, 4]");
    // With nothing to subtract, the result has all the elements of the receiver.
    EXPECT_EQ(sorted(call_method(s, "difference", {})), "[1, 2]");
    EXPECT_EQ(call_method(s, "__contains__", {small(2)}), ql_const_true);
}

TEST_F(Sets, HashingAndIteration) {
    // The same elements go in in a different order, and the hash must not depend on it: equal
    // frozensets with unequal hashes could not find each other as set elements.
    ql_obj_t a = frozen_of({small(1), small(2), str("x")});
    ql_obj_t b = frozen_of({str("x"), small(2), small(1)});
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, a), ql_unary_op(QL_UNARY_OP_HASH, b));
    // A set can change after it has been stored, which would make its hash stale, so only
    // frozenset can be hashed.
    EXPECT_EQ(exc_line(catch_exception([] { ql_unary_op(QL_UNARY_OP_HASH, set_of({small(1)})); })),
              "TypeError: unsupported type for __hash__: 'set'");
    ql_obj_t keyed = set_of({a});
    EXPECT_EQ(op(QL_BINARY_OP_IN, b, keyed), ql_const_true) << "equal frozensets find each other";
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_BOOL, construct(&ql_type_set)), ql_const_false);
    // Iteration follows slot order, which is also the order of pop.
    ql_obj_t s = set_of({small(5), small(6), small(7)});
    ql_obj_iter_buf_t buf;
    ql_obj_t it = ql_getiter(s, &buf);
    ql_obj_t first = ql_iternext(it);
    // pop takes the element the iterator has just given, since both start from the same end of the
    // slots.
    EXPECT_EQ(call_method(s, "pop"), first);
    size_t rest = 0;
    while (ql_iternext(it) != QL_OBJ_NULL) {
        rest++;
    }
    // Removing an element already yielded must not disturb the iterator: of three, the two others
    // still come, each once.
    EXPECT_EQ(rest, 2u);
}

// The iterator types: filter, map, zip, reversed and the iterator over
// objects with __getitem__.
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "tests/seq/seq_helpers.h"

// Drives the lazy iterator types by building them directly from their type objects and either
// draining them into a list or stepping them by hand. QL_OBJ_NULL from ql_iternext marks the end,
// and several tests ask again after it to see that the end is stable. Small native functions serve
// as callbacks, and two native types with a single method each stand for objects with their own
// __reversed__ or __getitem__. The dicts of those types are filled inside the tests, before the
// first lookup on an instance.
class Iterators : public CoreTest {};

// Gives 0, a false value, for 1, which lets the filter test tell the test result from the item.
static ql_obj_t minus_one(ql_obj_t x) {
    return ql_binary_op(QL_BINARY_OP_SUBTRACT, x, small(1));
}
static QL_DEFINE_CONST_FUN_OBJ_1(minus_one_obj, minus_one);

// Takes two arguments, so map has to draw from two iterables for each call.
static ql_obj_t power(ql_obj_t x, ql_obj_t y) {
    return ql_binary_op(QL_BINARY_OP_POWER, x, y);
}
static QL_DEFINE_CONST_FUN_OBJ_2(power_obj, power);

TEST_F(Iterators, Filter) {
    // With None in place of a function, each item's own truth decides: 0 is dropped and 1 is kept.
    ql_obj_t truthy = construct(&ql_type_filter, {ql_const_none, new_list({small(0), small(1), str(""), str("a")})});
    EXPECT_EQ(repr(as_list(truthy)), "[1, 'a']");
    // minus_one gives 0 for 1, which drops it, and 1 for 2, which keeps the item 2 itself.
    ql_obj_t tested = construct(&ql_type_filter, {QL_OBJ_FROM_PTR(&minus_one_obj), new_list({small(1), small(2)})});
    EXPECT_EQ(repr(as_list(tested)), "[2]") << "the item is yielded, not the test value";
    EXPECT_EQ(ql_getiter(tested, nullptr), tested) << "a filter is its own iterator";
    // The list above drained this same object, so nothing is left to yield.
    EXPECT_EQ(ql_iternext(tested), QL_OBJ_NULL);
    EXPECT_EQ(exc_type(catch_exception([] { construct(&ql_type_filter, {ql_const_none}); })), "TypeError");
    // An argument that cannot be iterated fails when the filter is built, not at the first item.
    EXPECT_EQ(exc_type(catch_exception([] { construct(&ql_type_filter, {ql_const_none, small(1)}); })), "TypeError");
}

TEST_F(Iterators, Map) {
    // The only call is 2 to the power 5; the second list has no partner for 3, so the map ends
    // there.
    ql_obj_t m = construct(&ql_type_map, {QL_OBJ_FROM_PTR(&power_obj), new_list({small(2), small(3)}), new_list({small(5)})});
    EXPECT_EQ(repr(as_list(m)), "[32]") << "the shortest iterable ends the map";
    EXPECT_EQ(repr(as_list(construct(&ql_type_map, {QL_OBJ_FROM_PTR(&minus_one_obj), construct(&ql_type_range, {small(3)})}))),
              "[-1, 0, 1]");
    // A function without any iterable is refused at construction.
    EXPECT_EQ(exc_line(catch_exception([] { construct(&ql_type_map, {QL_OBJ_FROM_PTR(&minus_one_obj)}); })),
              "TypeError: function missing 1 required positional arguments");
}

TEST_F(Iterators, Zip) {
    // Without iterables there is nothing that could end the zip, so it has to be empty from the
    // start.
    EXPECT_EQ(repr(as_list(construct(&ql_type_zip))), "[]");
    EXPECT_EQ(repr(as_list(construct(&ql_type_zip, {new_list({small(1), small(2)}), str("ab")}))),
              "[(1, 'a'), (2, 'b')]");
    EXPECT_EQ(repr(as_list(construct(&ql_type_zip, {new_list({small(1), small(2), small(3)}), new_list({small(4)})}))),
              "[(1, 4)]");
    // The empty second list ends the zip although the first still has an item; no partial tuple
    // may come out.
    ql_obj_t z = construct(&ql_type_zip, {new_list({small(1)}), new_list({})});
    EXPECT_EQ(ql_iternext(z), QL_OBJ_NULL);
    EXPECT_EQ(ql_iternext(z), QL_OBJ_NULL) << "after the end a zip keeps ending";
}

// A sequence with __reversed__ of its own, as a native type: the method
// answers a marker.
static ql_obj_t own_reversed(ql_obj_t self) {
    (void)self;
    // A string is not a reversed iterator, so getting it back shows that the method's answer is
    // passed on untouched.
    return str("marker");
}
static QL_DEFINE_CONST_FUN_OBJ_1(own_reversed_obj, own_reversed);
// Table and dict are writable statics because the method name is interned only at run time. The
// constant type below keeps just the dict's address, so filling it later is enough.
static ql_rom_map_elem_t own_reversed_table[1];
static ql_obj_dict_t own_reversed_dict;
QL_DEFINE_CONST_OBJ_TYPE(own_reversed_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, locals_dict, &own_reversed_dict);
// The object header alone makes an instance, since the methods of this type read no data from
// self.
static const ql_obj_base_t own_reversed_instance = {&own_reversed_type};

TEST_F(Iterators, Reversed) {
    EXPECT_EQ(repr(as_list(construct(&ql_type_reversed, {str("abc")}))), "['c', 'b', 'a']");
    EXPECT_EQ(repr(as_list(construct(&ql_type_reversed, {construct(&ql_type_range, {small(3)})}))), "[2, 1, 0]");
    EXPECT_EQ(repr(as_list(construct(&ql_type_reversed, {new_list({})}))), "[]");
    // The message shows that reversed asks for the length first when the object has no
    // __reversed__.
    EXPECT_EQ(exc_line(catch_exception([] { construct(&ql_type_reversed, {small(5)}); })),
              "TypeError: object of type 'int' has no len()");
    // Has to run before the construct call below, which finds __reversed__ through this dict.
    one_method_dict(&own_reversed_dict, own_reversed_table, "__reversed__", &own_reversed_obj);
    EXPECT_EQ(str_of(construct(&ql_type_reversed, {QL_OBJ_FROM_PTR(&own_reversed_instance)})), "marker")
        << "an object's own __reversed__ answers instead";
    ql_obj_t r = construct(&ql_type_reversed, {new_list({small(1)})});
    EXPECT_EQ(ql_iternext(r), small(1));
    EXPECT_EQ(ql_iternext(r), QL_OBJ_NULL);
    EXPECT_EQ(ql_iternext(r), QL_OBJ_NULL);
}

// __getitem__ of a native type: items 0, 1, 2, then the exception chosen by
// the test.
static const ql_obj_type_t *g_getitem_end;
static ql_obj_t counting_getitem(ql_obj_t self, ql_obj_t index) {
    (void)self;
    // Reads the index as a small int without a check, and raises whatever type the global holds,
    // so a test must set that before iterating.
    if (QL_OBJ_SMALL_INT_VALUE(index) >= 3) {
        ql_raise_msg(g_getitem_end, nullptr);
    }
    // Multiplying by ten keeps the values apart from the indexes: 0, 10, 20.
    return ql_binary_op(QL_BINARY_OP_MULTIPLY, index, small(10));
}
static QL_DEFINE_CONST_FUN_OBJ_2(counting_getitem_obj, counting_getitem);
static ql_rom_map_elem_t getitem_table[1];
static ql_obj_dict_t getitem_dict;
QL_DEFINE_CONST_OBJ_TYPE(getitem_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, locals_dict, &getitem_dict);
static const ql_obj_base_t getitem_instance = {&getitem_type};

// Only these two exception types may be taken for the end of the sequence; others have to reach
// the caller, or real errors would silently shorten the result.
TEST_F(Iterators, GetitemIteratorEndsOnExactlyIndexErrorOrStopIteration) {
    one_method_dict(&getitem_dict, getitem_table, "__getitem__", &counting_getitem_obj);
    ql_obj_t seq = QL_OBJ_FROM_PTR(&getitem_instance);
    struct Case {
        const ql_obj_type_t *end;
        const char *expected;
    };
    const Case cases[] = {
        {&ql_type_IndexError, "[0, 10, 20]"},
        {&ql_type_StopIteration, "[0, 10, 20]"},
        {&ql_type_KeyError, "KeyError"}, // a subclass of LookupError, not IndexError
        {&ql_type_ValueError, "ValueError"},
    };
    for (const Case &c : cases) {
        g_getitem_end = c.end;
        ql_obj_t result = QL_OBJ_NULL;
        ql_obj_t exc = catch_exception([&] { result = as_list(seq); });
        // The result stays QL_OBJ_NULL when the call raised, so it may be printed only when there
        // is no exception.
        EXPECT_EQ(exc == QL_OBJ_NULL ? repr(result) : exc_type(exc), c.expected) << "ending with " << c.end->name;
    }
    // The loop left ValueError here, which would escape from ql_iternext below instead of ending
    // the iteration.
    g_getitem_end = &ql_type_IndexError;
    // Storage for the iterator supplied by the caller; it must live as long as the iterator is
    // used.
    ql_obj_iter_buf_t buf;
    ql_obj_t it = ql_getiter(seq, &buf);
    EXPECT_TRUE(ql_obj_is_type(it, &ql_type_it));
    for (int i = 0; i < 3; i++) {
        ql_iternext(it);
    }
    EXPECT_EQ(ql_iternext(it), QL_OBJ_NULL);
    EXPECT_EQ(ql_iternext(it), QL_OBJ_NULL) << "the same index is tried again";
}

// The collections module: deque with its bounded ring, namedtuple types and
// their instances.
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "tests/seq/seq_helpers.h"

// Checks the deque and the namedtuple factory by calling them as they are found on the module
// object. The fixture loads a name from the module, casts a type where one is needed and calls it;
// make does the same for the types namedtuple returns. Contents are read by copying into a list
// and comparing its repr, which leaves a deque unchanged, so one deque can be followed through
// several steps. Failures are compared as exception text or type name, and the steps within a test
// build on each other, so their order matters.
extern const ql_obj_module_t ql_module_collections;

class Collections : public CoreTest {
protected:
    // The name is looked up on the module each time, so a name dropped from its table fails here
    // instead of passing unnoticed.
    ql_obj_t attr(const char *name) {
        return ql_load_attr(QL_OBJ_FROM_PTR(&ql_module_collections), q(name));
    }
    // The arguments are the initial iterable, the maximum length and an optional flag; with flag 1
    // a full deque raises instead of discarding.
    ql_obj_t deque(std::initializer_list<ql_obj_t> args) {
        return construct(ql_obj_to_ptr<ql_obj_type_t>(attr("deque")), args);
    }
    // Returns a new type object, not an instance; pass it to make to get a tuple.
    ql_obj_t namedtuple(const char *name, ql_obj_t fields) {
        return call(attr("namedtuple"), {str(name), fields});
    }
};

// An instance of a type made at run time, as calling the type makes it.
static ql_obj_t make(ql_obj_t type, std::initializer_list<ql_obj_t> args,
                     std::initializer_list<std::pair<const char *, ql_obj_t>> kw = {}) {
    return construct(ql_obj_to_ptr<ql_obj_type_t>(type), args, kw);
}

TEST_F(Collections, ModuleNames) {
    ql_obj_t module = ql_module_get_builtin(q("collections"), true);
    // The remaining tests read attributes from this object directly, so it must be the very one
    // the lookup by name finds.
    ASSERT_EQ(module, QL_OBJ_FROM_PTR(&ql_module_collections));
    EXPECT_EQ(str_of(attr("__name__")), "collections");
    EXPECT_EQ(attr("OrderedDict"), QL_OBJ_FROM_PTR(&ql_type_ordereddict));
    EXPECT_EQ(repr(attr("deque")), "<class 'deque'>");
}

TEST_F(Collections, DequeDiscardsAtTheOtherEnd) {
    ql_obj_t d = deque({new_tuple({}), small(3)});
    // The fourth append finds three items and drops 1 on the left, giving 2, 3, 4; the appendleft
    // that follows drops 4 on the right, giving 0, 2, 3.
    for (int i = 1; i <= 4; i++) {
        call_method(d, "append", {small(i)});
    }
    EXPECT_EQ(repr(as_list(d)), "[2, 3, 4]");
    call_method(d, "appendleft", {small(0)});
    EXPECT_EQ(repr(as_list(d)), "[0, 2, 3]");
    EXPECT_EQ(ql_obj_len(d), small(3));
    // The third argument selects the operation: the sentinel loads, a value stores, and
    // QL_OBJ_NULL deletes, which a deque refuses with a TypeError.
    EXPECT_EQ(ql_obj_subscr(d, small(-1), QL_OBJ_SENTINEL), small(3));
    ql_obj_subscr(d, small(0), small(9));
    EXPECT_EQ(repr(as_list(d)), "[9, 2, 3]");
    EXPECT_EQ(outcome([&] { return ql_obj_subscr(d, small(3), QL_OBJ_SENTINEL); }), "IndexError: index out of range");
    EXPECT_EQ(exc_type(catch_exception([&] { ql_obj_subscr(d, small(0), QL_OBJ_NULL); })), "TypeError");
    ql_obj_t empty_ring = deque({new_tuple({}), small(0)});
    call_method(empty_ring, "append", {small(1)});
    call_method(empty_ring, "appendleft", {small(2)});
    EXPECT_EQ(ql_obj_len(empty_ring), small(0)) << "maxlen 0 discards every item";
    // Truth follows the number of items held, not the capacity of 2.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_BOOL, deque({new_tuple({}), small(2)})), ql_const_false);
    // The constructor feeds its iterable under the same limit, so of four items only the last two
    // stay.
    EXPECT_EQ(repr(as_list(deque({new_list({small(1), small(2), small(3), small(4)}), small(2)}))), "[3, 4]");
}

TEST_F(Collections, DequeWithOverflowCheck) {
    ql_obj_t d = deque({new_tuple({}), small(3), small(1)});
    for (int i = 1; i <= 3; i++) {
        call_method(d, "append", {small(i)});
    }
    EXPECT_EQ(raised([&] { call_method(d, "append", {small(4)}); }), "IndexError: full");
    EXPECT_EQ(raised([&] { call_method(d, "appendleft", {small(0)}); }), "IndexError: full");
    // Both refused calls must leave the ring as it was; a write made before the check for a full
    // ring would show up here.
    EXPECT_EQ(repr(as_list(d)), "[1, 2, 3]");
    // The overflow flag already holds while the constructor fills the deque: the fourth item
    // raises.
    EXPECT_EQ(raised([&] { deque({new_list({small(1), small(2), small(3), small(4)}), small(3), small(1)}); }),
              "IndexError: full");
}

TEST_F(Collections, DequePopsAndErrors) {
    ql_obj_t d = deque({new_list({small(1), small(2)}), small(5)});
    EXPECT_EQ(call_method(d, "pop"), small(2));
    EXPECT_EQ(call_method(d, "popleft"), small(1));
    EXPECT_EQ(raised([&] { call_method(d, "pop"); }), "IndexError: empty");
    EXPECT_EQ(raised([&] { call_method(d, "popleft"); }), "IndexError: empty");
    // extend walks the string and adds 'a' and 'b' one by one on the right, so the later 'z' lands
    // in front of both.
    call_method(d, "extend", {str("ab")});
    call_method(d, "appendleft", {str("z")});
    EXPECT_EQ(repr(as_list(d)), "['z', 'a', 'b']");
    // A negative maximum length raises a ValueError without a message, hence nothing after the
    // colon.
    EXPECT_EQ(raised([&] { deque({new_tuple({}), small(-1)}); }), "ValueError: ");
    // The maximum length is required; an iterable alone is not enough.
    EXPECT_EQ(exc_type(catch_exception([&] { deque({new_list({small(1)})}); })), "TypeError");
    EXPECT_EQ(exc_type(catch_exception([&] { ql_unary_op(QL_UNARY_OP_HASH, d); })), "TypeError");
    EXPECT_EQ(repr(d), "<deque>");
    // Wrapping around the ring many times keeps order and length.
    ql_obj_t ring = deque({new_tuple({}), small(4)});
    for (int i = 0; i < 50; i++) {
        call_method(ring, "append", {small(i)});
        // Popping after every third append makes the ring swing between full and one short, so
        // both plain and discarding appends cross the wrap point. At 48 the ring holds 45 to 48
        // and loses 45; 49 then fills the free slot.
        if (i % 3 == 0) {
            call_method(ring, "popleft");
        }
    }
    EXPECT_EQ(repr(as_list(ring)), "[46, 47, 48, 49]");
}

TEST_F(Collections, NamedTupleConstruction) {
    ql_obj_t point = namedtuple("P", str("x y"));
    EXPECT_EQ(repr(make(point, {small(1), small(2)})), "P(x=1, y=2)");
    // Positional values fill the fields from the left and keywords fill the rest by name.
    EXPECT_EQ(ql_load_attr(make(point, {small(1)}, {{"y", small(2)}}), q("y")), small(2));
    EXPECT_EQ(raised([&] { make(point, {small(1)}); }),
              "TypeError: function takes 2 positional arguments but 1 were given");
    EXPECT_EQ(raised([&] { make(point, {small(1)}, {{"x", small(2)}}); }),
              "TypeError: function got multiple values for argument 'x'");
    // Two values are given for two fields, so the count is right and it is the unknown name that
    // fails.
    EXPECT_EQ(raised([&] { make(point, {small(1)}, {{"z", small(2)}}); }),
              "TypeError: unexpected keyword argument 'z'");
    EXPECT_EQ(raised([&] { namedtuple("P", small(1)); }), "TypeError: object 'int' isn't a tuple or list");
    // The type name must be a string, and so must each field name in a list.
    EXPECT_EQ(exc_type(catch_exception([&] { call(attr("namedtuple"), {small(1), str("x")}); })), "TypeError");
    EXPECT_EQ(exc_type(catch_exception([&] { namedtuple("P", new_list({small(1)})); })), "TypeError");
}

TEST_F(Collections, NamedTuplesAreTuples) {
    ql_obj_t point = namedtuple("P", new_tuple({str("x"), str("y")}));
    ql_obj_t p = make(point, {small(1), small(2)});
    EXPECT_EQ(ql_obj_subscr(p, small(1), QL_OBJ_SENTINEL), small(2));
    EXPECT_EQ(ql_obj_len(p), small(2));
    EXPECT_EQ(repr(as_list(p)), "[1, 2]");
    // Equality is tried from both sides because the left operand's type handles the operation; a
    // named tuple has to be accepted in either place.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EQUAL, p, new_tuple({small(1), small(2)})), ql_const_true);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EQUAL, new_tuple({small(1), small(2)}), p), ql_const_true);
    // The formatter must spread the named tuple over both placeholders as it does a plain tuple,
    // not take it as a single value.
    EXPECT_EQ(str_of(ql_binary_op(QL_BINARY_OP_MODULO, str("%d-%d"), p)), "1-2");
    EXPECT_EQ(raised([&] { ql_store_attr(p, q("x"), small(3)); }), "AttributeError: can't set attribute");
    // Storing QL_OBJ_NULL means delete, and fields refuse that with the same message as a store.
    EXPECT_EQ(raised([&] { ql_store_attr(p, q("x"), QL_OBJ_NULL); }), "AttributeError: can't set attribute");
    EXPECT_EQ(exc_type(catch_exception([&] { ql_load_attr(p, q("z")); })), "AttributeError");
    EXPECT_EQ(ql_obj_get_type(p)->name, q("P"));
    EXPECT_EQ(ql_load_attr(p, q("__class__")), point);
}

TEST_F(Collections, NamedTupleFieldNames) {
    ql_obj_t comma = namedtuple("P", str("x,y"));
    EXPECT_EQ(repr(make(comma, {small(1)})), "P(x,y=1)") << "commas do not separate names";
    ql_obj_t twice = namedtuple("P", new_list({str("a"), str("a")}));
    // Duplicate names are not rejected: the type has two fields and takes two values, but the
    // second can be reached only by index.
    EXPECT_EQ(ql_load_attr(make(twice, {small(1), small(2)}), q("a")), small(1)) << "the first field of a name wins";
    ql_obj_t none = namedtuple("E", str(""));
    EXPECT_EQ(repr(make(none, {})), "E()");
    // Runs of spaces, tabs and newlines separate names, and those at either end add no field, so
    // this gives a at 0 and b at 1.
    ql_obj_t spaced = namedtuple("S", str("  a\tb\n "));
    const ql_obj_namedtuple_type_t *type = reinterpret_cast<const ql_obj_namedtuple_type_t *>(QL_OBJ_TO_PTR(spaced));
    EXPECT_EQ(type->n_fields, 2u);
    EXPECT_EQ(ql_obj_namedtuple_find_field(type, q("b")), 1u);
    // A missing field is reported as the largest size_t, so callers must test for it before using
    // the result as an index.
    EXPECT_EQ(ql_obj_namedtuple_find_field(type, q("c")), (size_t)-1);
}

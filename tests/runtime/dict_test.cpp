// Dicts, OrderedDicts and views.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "tests/runtime/runtime_helpers.h"

// Exercises plain dicts, OrderedDicts and their views, mostly through method calls and runtime
// operators, and compares printed forms or stored values. The dict and odict helpers share
// make_dict, so the two kinds are filled in the same way and differ just in type. Where the
// runtime would step between the test and the type, as with equality or a missing hash, the type's
// slot is called directly. Later tests cover read-only module dicts, changes during iteration and
// class methods taken from a type's locals.
class Dicts : public CoreTest {};

// Starts from an empty dict of the given type and stores the pairs one by one, so for an
// OrderedDict the argument order becomes the entry order.
static ql_obj_t make_dict(const ql_obj_type_t *type, std::initializer_list<std::pair<ql_obj_t, ql_obj_t>> items) {
    ql_obj_t d = construct(type);
    for (auto &[k, v] : items) {
        ql_obj_dict_store(d, k, v);
    }
    return d;
}

static ql_obj_t odict(std::initializer_list<std::pair<ql_obj_t, ql_obj_t>> items) {
    return make_dict(&ql_type_ordereddict, items);
}

static ql_obj_t dict(std::initializer_list<std::pair<ql_obj_t, ql_obj_t>> items) {
    return make_dict(&ql_type_dict, items);
}

TEST_F(Dicts, PopitemTakesTheLastOrderedEntry) {
    ql_obj_t d = odict({{str("x"), small(1)}, {str("y"), small(2)}, {str("z"), small(3)}});
    EXPECT_EQ(repr(call_method(d, "popitem")), "('z', 3)");
    EXPECT_EQ(repr(d), "OrderedDict({'x': 1, 'y': 2})");
    // A single entry keeps the expected result independent of the order in which a plain dict
    // holds its items.
    ql_obj_t plain = dict({{small(1), small(10)}});
    EXPECT_EQ(repr(call_method(plain, "popitem")), "(1, 10)");
    EXPECT_EQ(raised([&] { call_method(plain, "popitem"); }), "KeyError: pop from empty dict");
}

TEST_F(Dicts, MoveToEnd) {
    ql_obj_t d = odict({{str("a"), small(1)}, {str("b"), small(2)}, {str("c"), small(3)}});
    call_method(d, "move_to_end", {str("a")});
    EXPECT_EQ(repr(d), "OrderedDict({'b': 2, 'c': 3, 'a': 1})");
    // With last false the key goes to the front: b, c, a becomes c, b, a.
    call_method(d, "move_to_end", {str("c")}, {{"last", ql_const_false}});
    EXPECT_EQ(repr(d), "OrderedDict({'c': 3, 'b': 2, 'a': 1})");
    EXPECT_EQ(repr(catch_exception([&] { call_method(d, "move_to_end", {str("q")}); })), "KeyError('q',)");
    // A plain dict finds the method too, so the refusal comes from a check of self when it is
    // called, not from a failed attribute lookup.
    EXPECT_EQ(raised([] { call_method(dict({{small(1), small(1)}}), "move_to_end", {small(1)}); }),
              "TypeError: self must be of type OrderedDict, not dict");
}

// Equality as the dict types' slot answers it (the runtime asks the slot of
// an operand of another type only for types flagged so).
static ql_obj_t slot_equal(ql_obj_t lhs, ql_obj_t rhs) {
    // The left operand's type must have a binary_op slot, since the slot is called without a
    // check.
    return QL_OBJ_TYPE_GET_SLOT(ql_obj_get_type(lhs), binary_op)(QL_BINARY_OP_EQUAL, lhs, rhs);
}

// Order counts just when both sides are OrderedDicts. An OrderedDict on the left equals a plain
// dict with the same pairs, while the plain dict's slot answers false for an OrderedDict on the
// right, so swapping operands changes the answer.
TEST_F(Dicts, EqualityDependsOnTheKindsOnEachSide) {
    ql_obj_t ab = odict({{str("a"), small(1)}, {str("b"), small(2)}});
    ql_obj_t ba = odict({{str("b"), small(2)}, {str("a"), small(1)}});
    ql_obj_t plain = dict({{str("a"), small(1)}, {str("b"), small(2)}});
    EXPECT_EQ(slot_equal(ab, ba), ql_const_false);
    EXPECT_EQ(slot_equal(ab, plain), ql_const_true);
    EXPECT_EQ(slot_equal(plain, ab), ql_const_false);
    EXPECT_EQ(slot_equal(ab, odict({{str("a"), small(1)}, {str("b"), small(2)}})), ql_const_true);
    EXPECT_EQ(slot_equal(plain, small(1)), ql_const_false);
}

TEST_F(Dicts, PrintingAndViews) {
    ql_obj_t d = dict({{small(1), small(2)}});
    std::string out;
    // JSON printing takes its item and key separators from the extended sink, which is why the
    // base handed to the printer is part of a ql_print_ext_t.
    ql_print_ext_t print = {string_sink(&out), ", ", ": "};
    ql_obj_print_helper(&print.base, d, PRINT_JSON);
    // JSON allows nothing but strings as keys, so the integer key 1 is printed in quotes while the
    // value 2 is not.
    EXPECT_EQ(out, "{\"1\": 2}");
    out.clear();
    ql_obj_print_helper(&print.base, str("k"), PRINT_JSON);
    // The key's own JSON form becomes part of the expected text, so a second pair of quotes around
    // a str key would show up as a difference.
    std::string key_json = out;
    out.clear();
    ql_obj_print_helper(&print.base, dict({{str("k"), small(0)}}), PRINT_JSON);
    EXPECT_EQ(out, "{" + key_json + ": 0}") << "a str key gets no extra quotes";
    EXPECT_EQ(repr(call_method(d, "keys")), "dict_keys([1])");
    EXPECT_EQ(repr(call_method(d, "items")), "dict_items([(1, 2)])");
    EXPECT_EQ(repr(call_method(d, "values")), "dict_values([2])");
    ql_obj_t values = call_method(d, "values");
    EXPECT_TRUE(ql_obj_is_small_int(ql_unary_op(QL_UNARY_OP_HASH, values)));
    ql_obj_t keys = call_method(d, "keys");
    // QL_OBJ_NULL is how a slot reports an operation it does not support. Calling the slot
    // directly shows that answer before the runtime can turn it into an error.
    EXPECT_EQ(QL_OBJ_TYPE_GET_SLOT(ql_obj_get_type(keys), unary_op)(QL_UNARY_OP_HASH, keys), QL_OBJ_NULL)
        << "a keys view has no hash";
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_CONTAINS, call_method(d, "keys"), small(1)), ql_const_true);
    EXPECT_EQ(ql_obj_len(call_method(d, "items")), small(1));
}

TEST_F(Dicts, UpdateAndOr) {
    ql_obj_t d = dict({});
    // One call takes both sources: the list of pairs adds key 1 and the keyword adds key k.
    call_method(d, "update", {new_list({new_tuple({small(1), small(2)})})}, {{"k", small(3)}});
    EXPECT_EQ(ql_obj_dict_get(d, small(1)), small(2));
    EXPECT_EQ(ql_obj_dict_get(d, QL_OBJ_NEW_QSTR(q("k"))), small(3));
    EXPECT_EQ(raised([&] { call_method(d, "update", {new_list({new_tuple({small(1), small(2), small(3)})})}); }),
              "ValueError: dict update sequence has wrong length");
    // The right side may be a sequence of pairs, lists included. The result is a new dict with 1,
    // k and 5, three entries, while d keeps its two.
    ql_obj_t merged = ql_binary_op(QL_BINARY_OP_OR, d, new_list({new_list({small(5), small(6)})}));
    EXPECT_NE(merged, d);
    EXPECT_EQ(ql_obj_dict_len(merged), 3u);
    EXPECT_EQ(ql_obj_dict_len(d), 2u);
    // Source and target are the same dict here, and the update must neither add entries nor fail.
    call_method(d, "update", {d});
    EXPECT_EQ(ql_obj_dict_len(d), 2u);
    EXPECT_EQ(repr(construct(&ql_type_dict, {new_list({new_tuple({str("a"), small(1)})})}, {{"b", small(2)}})), "{'a': 1, 'b': 2}");
}

TEST_F(Dicts, GetSetdefaultPop) {
    ql_obj_t d = dict({{small(1), small(2)}});
    EXPECT_EQ(call_method(d, "get", {small(9)}), ql_const_none);
    EXPECT_EQ(call_method(d, "get", {small(9), small(0)}), small(0));
    // A missing key is stored along with its default, as the lookup after this line confirms.
    EXPECT_EQ(call_method(d, "setdefault", {small(3), small(4)}), small(4));
    EXPECT_EQ(ql_obj_dict_get(d, small(3)), small(4));
    EXPECT_EQ(call_method(d, "pop", {small(1)}), small(2));
    // Key 1 went with the previous pop, so the default is returned. Without a default the same
    // call raises KeyError with the key as its argument.
    EXPECT_EQ(call_method(d, "pop", {small(1), small(7)}), small(7));
    EXPECT_EQ(repr(catch_exception([&] { call_method(d, "pop", {small(1)}); })), "KeyError(1,)");
    EXPECT_EQ(repr(catch_exception([&] { ql_obj_dict_get(d, str("missing")); })), "KeyError('missing',)");
}

// A built-in module's globals are a fixed dict: storing and clearing both raise TypeError. A copy
// must drop that restriction yet keep the entries, so __name__ still reads sys after a store into
// it.
TEST_F(Dicts, FixedDictsRefuseWritesAndCopyWritable) {
    ql_obj_t sys = ql_module_get_builtin(QL_QSTR_sys, false);
    ql_obj_t globals = ql_load_attr(sys, QL_QSTR___dict__);
    EXPECT_EQ(raised([&] { ql_obj_dict_store(globals, small(1), small(1)); }), "TypeError: ");
    EXPECT_EQ(raised([&] { call_method(globals, "clear"); }), "TypeError: ");
    ql_obj_t copy = ql_obj_dict_copy(globals);
    ql_obj_dict_store(copy, small(1), small(1));
    EXPECT_EQ(ql_obj_dict_get(copy, QL_OBJ_NEW_QSTR(QL_QSTR___name__)), QL_OBJ_NEW_QSTR(QL_QSTR_sys));
}

TEST_F(Dicts, IterationSurvivesClearAndRefill) {
    ql_obj_t d = dict({});
    for (int i = 0; i < 40; i++) {
        ql_obj_dict_store(d, small(i), small(i));
    }
    // Storage for the iterator, which must stay in scope for as long as the iterator is used.
    ql_obj_iter_buf_t buf;
    ql_obj_t it = ql_getiter(d, &buf);
    // Thirty steps through forty entries leave the iterator far into the table, beyond what a
    // cleared dict with one new entry will hold.
    for (int i = 0; i < 30; i++) {
        ASSERT_NE(ql_iternext(it), QL_OBJ_NULL);
    }
    call_method(d, "clear");
    ql_obj_dict_store(d, small(1), small(1));
    EXPECT_EQ(ql_iternext(it), QL_OBJ_NULL) << "a position past the new table ends the iteration";
    ql_obj_dict_store(d, small(2), small(2));
    EXPECT_EQ(ql_iternext(it), QL_OBJ_NULL) << "an ended iteration stays ended";
}

// Calls the class method fromkeys as found in the type's locals, with the
// class as its first argument.
static ql_obj_t fromkeys(const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args) {
    // The method must be present in the type's own locals, because the lookup result is used
    // without a test for null.
    ql_map_t *locals = &QL_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    ql_obj_t method = ql_map_lookup(locals, QL_OBJ_NEW_QSTR(q("fromkeys")), QL_MAP_LOOKUP)->value;
    // Slot 0 holds the class, leaving room for at most three further arguments.
    ql_obj_t all[4] = {QL_OBJ_FROM_PTR(type)};
    size_t n = 1;
    for (ql_obj_t arg : args) {
        all[n++] = arg;
    }
    // The locals hold a wrapper around the method, so the function inside it is called. With keys
    // and a value given, n is 3.
    return ql_call_function_n_kw(ql_obj_to_ptr<ql_obj_static_class_method_t>(method)->fun, n, 0, all);
}

TEST_F(Dicts, FromkeysOnBothKinds) {
    ql_obj_t keys = new_list({str("a"), str("b")});
    ql_obj_t d = fromkeys(&ql_type_ordereddict, {keys, small(0)});
    EXPECT_EQ(repr(d), "OrderedDict({'a': 0, 'b': 0})");
    // No value is given, so the keys map to None. The class passed first decides the kind of dict
    // that is made.
    ql_obj_t plain = fromkeys(&ql_type_dict, {keys});
    EXPECT_EQ(std::string(ql_obj_get_type_str(plain)), "dict");
    EXPECT_EQ(ql_obj_dict_get(plain, str("b")), ql_const_none);
}

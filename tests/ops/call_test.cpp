// Calls: the call slot, the method form, and the flattening of starred
// iterables and double-starred mappings (including ones that change while
// they are read) into one argument array on the frame stack.
#include <cstdio>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "tests/ops/ops_fixture.h"

namespace {

ql_obj_t ints(std::initializer_list<ql_int_t> values, bool as_list = false) {
    std::vector<ql_obj_t> items;
    for (ql_int_t v : values) {
        items.push_back(QL_OBJ_NEW_SMALL_INT(v));
    }
    return as_list ? ql_obj_new_list(items.size(), items.data()) : ql_obj_new_tuple(items.size(), items.data());
}

ql_obj_t record_fun() {
    return QL_OBJ_FROM_PTR(&record_call_obj);
}

// The star bitmap of a variable call.
ql_obj_t star(ql_uint_t bits) {
    // Bit i marks positional entry i, counted from 0 after the function and any self: 0b1010 marks
    // the second and fourth entries. The bitmap is the last entry of the array.
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)bits);
}

size_t packed(size_t n_args, size_t n_kw) {
    // The low eight bits hold the positional count and the bits above them the keyword count:
    // packed(1, 3) is 0x301. A positional count above 255 would spill into the keyword count.
    return n_args | n_kw << 8;
}

TEST_F(OpsTest, CallingAnObjectWithoutCallSlotRaisesTypeError) {
    ql_obj_t exc = catch_exception([] { ql_call_function_0(QL_OBJ_NEW_SMALL_INT(1)); });
    EXPECT_EQ(exc_line(exc), "TypeError: 'int' object isn't callable");
}

TEST_F(OpsTest, MethodCallPutsSelfInFrontOnlyWhenSet) {
    // The array holds the function, then self or null, then the positional arguments, then a name
    // and a value for each keyword. The counts passed to the call leave self out.
    ql_obj_t args[5] = {record_fun(), QL_OBJ_NULL, QL_OBJ_NEW_SMALL_INT(1), qobj("k"), QL_OBJ_NEW_SMALL_INT(2)};
    ql_call_method_n_kw(1, 1, args);
    EXPECT_EQ(recorded_args(), "1");
    EXPECT_EQ(recorded_kw(), "k=2");
    // Only the self word changes before the second call. The rest of the array is used again, so
    // the first call must not have altered it.
    args[1] = qobj("self");
    ql_call_method_n_kw(1, 1, args);
    EXPECT_EQ(recorded_args(), "'self', 1");
    EXPECT_EQ(recorded_kw(), "k=2");
}

TEST_F(OpsTest, ShortCallFormsPassTheirArguments) {
    ql_call_function_2(record_fun(), QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(recorded_args(), "1, 2");
    ql_call_function_1(record_fun(), QL_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(recorded_args(), "3");
    ql_call_function_0(record_fun());
    // The empty text also shows that a call replaces the earlier record and does not add to it.
    EXPECT_EQ(recorded_args(), "");
}

// --- iterables and mappings for the variable call -------------------------------------------

// An iterator without a length: yields 0 .. limit-1; while it runs it can
// append to a list or store into a dict (its b and c words).
ql_obj_t counter_iternext(ql_obj_t self_in) {
    // Word a is the next value, b the limit and c the container to grow, or null for none.
    Probe *self = probe(self_in);
    ql_int_t i = QL_OBJ_SMALL_INT_VALUE(self->a);
    if (i >= QL_OBJ_SMALL_INT_VALUE(self->b)) {
        // Null ends the iteration; no StopIteration is raised.
        return QL_OBJ_NULL;
    }
    self->a = QL_OBJ_NEW_SMALL_INT(i + 1);
    if (self->c != QL_OBJ_NULL && ql_obj_is_type(self->c, &ql_type_list)) {
        // Grow the list a later starred entry copies.
        for (int k = 0; k < 10; k++) {
            // Each step adds ten values that encode the step and the position: step 3 appends 1030
            // to 1039. A test can thus tell from a value when it was added.
            ql_obj_list_append(self->c, QL_OBJ_NEW_SMALL_INT(1000 + 10 * i + k));
        }
    } else if (self->c != QL_OBJ_NULL) {
        // Sixteen bytes are enough for the letter, up to ten digits and the terminating zero.
        char name[16];
        snprintf(name, sizeof(name), "k%d", (int)i);
        ql_obj_dict_store(self->c, qobj(name), QL_OBJ_NEW_SMALL_INT(i));
    }
    return QL_OBJ_NEW_SMALL_INT(i);
}

// VarCallTest::SetUp makes this type, so counter() may be used in tests of that fixture only.
NativeType g_counter;

ql_obj_t counter(ql_int_t limit, ql_obj_t grows = QL_OBJ_NULL) {
    // The position lives in the object itself, so a counter is used up after one pass and cannot
    // be expanded twice.
    return new_probe(&g_counter, QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_SMALL_INT(limit), grows);
}

// A mapping that is no dict: keys() answers a list of its keys, __getitem__
// answers the key's text length, and each keys() call is counted.
ql_obj_t mapping_keys(ql_obj_t self_in) {
    return probe(self_in)->a;
}

ql_obj_t mapping_getitem(ql_obj_t self_in, ql_obj_t key) {
    size_t len;
    ql_obj_str_get_data(key, &len);
    // A value derived from its key shows that pairs stay together: long gives 4 and w gives 1.
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)len);
}

QL_DEFINE_CONST_FUN_OBJ_1(mapping_keys_obj, mapping_keys);
QL_DEFINE_CONST_FUN_OBJ_2(mapping_getitem_obj, mapping_getitem);

// Makes the two types that the variable call has to treat in the general way: an iterator that
// cannot tell its length, and a mapping known just by its methods.
class VarCallTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        // With this flag the iter slot holds the step function itself, so a counter is its own
        // iterator.
        g_counter.make("counter", QL_TYPE_FLAG_ITER_NEXT, {{QL_SLOT_iter, (const void *)counter_iternext}});
        // These two methods are all that makes the type a mapping: it is no dict, so its pairs
        // cannot be copied from a table and have to be asked for key by key.
        mapping_locals.make({{"keys", QL_OBJ_FROM_PTR(&mapping_keys_obj)},
                             {"__getitem__", QL_OBJ_FROM_PTR(&mapping_getitem_obj)}});
        mapping_type.make("Mapping", QL_TYPE_FLAG_NONE, {{QL_SLOT_locals_dict, &mapping_locals.dict}});
    }
    ql_obj_t mapping(std::initializer_list<const char *> keys) {
        std::vector<ql_obj_t> items;
        for (const char *k : keys) {
            items.push_back(qobj(k));
        }
        return new_probe(&mapping_type, ql_obj_new_list(items.size(), items.data()));
    }
    // Runs a variable call of record_call with the given entries.
    ql_obj_t call(size_t n_args, size_t n_kw, std::vector<ql_obj_t> entries) {
        // The caller gives the positional entries, the keyword pairs and the star bitmap; the
        // function goes in front. There is no word for self, which matches the false passed below.
        // entries is a copy, so the caller's vector stays as it was.
        entries.insert(entries.begin(), record_fun());
        return catch_exception([&] { ql_call_method_n_kw_var(false, packed(n_args, n_kw), entries.data()); });
    }
    static LocalsDict mapping_locals;
    static NativeType mapping_type;
};
LocalsDict VarCallTest::mapping_locals;
NativeType VarCallTest::mapping_type;

TEST_F(VarCallTest, StarredEntriesAreExpandedInOrder) {
    // f(1, *[2, 3], 4, *counter(2))
    ASSERT_EQ(call(4, 0, {QL_OBJ_NEW_SMALL_INT(1), ints({2, 3}, true), QL_OBJ_NEW_SMALL_INT(4), counter(2),
                          star(0b1010)}),
              QL_OBJ_NULL);
    // Four entries become six arguments: 1 as it is, then 2 and 3 from the list, 4 as it is, and 0
    // and 1 from the counter.
    EXPECT_EQ(recorded_args(), "1, 2, 3, 4, 0, 1");
}

TEST_F(VarCallTest, CallWithoutStarsCopiesEntriesAndSelf) {
    // With true as the first argument of the call, self follows the function, and the count of 2
    // leaves it out. The tuple has no star bit, so it stays one argument.
    std::vector<ql_obj_t> entries = {record_fun(), qobj("me"), ints({7, 8}), QL_OBJ_NEW_SMALL_INT(9), star(0)};
    ql_call_method_n_kw_var(true, packed(2, 0), entries.data());
    EXPECT_EQ(recorded_args(), "'me', (7, 8), 9");
}

TEST_F(VarCallTest, IterablesLongerThanAnyEstimateGrowTheArray) {
    // The counter gives no length to reserve room by, so the array has to grow during the
    // expansion. The -1 after it must still land behind all 300 values, at index 300.
    ASSERT_EQ(call(2, 0, {counter(300), QL_OBJ_NEW_SMALL_INT(-1), star(0b01)}), QL_OBJ_NULL);
    ASSERT_EQ(g_recorded.args.size(), 301u);
    for (size_t i = 0; i < 300; i++) {
        EXPECT_EQ(small(g_recorded.args[i]), (ql_int_t)i);
    }
    EXPECT_EQ(small(g_recorded.args[300]), -1);
    EXPECT_EQ(ql_pystack_usage(), 0u) << "the argument array was not released";
}

TEST_F(VarCallTest, ListGrownWhileAnEarlierEntryIsIteratedIsCopiedWhole) {
    ql_obj_t lst = ints({1, 2}, true);
    // The counter is expanded first, and its ten steps add ten values each to lst. A length of 2
    // read before that would be out of date when lst is copied.
    ASSERT_EQ(call(2, 0, {counter(10, lst), lst, star(0b11)}), QL_OBJ_NULL);
    ASSERT_EQ(g_recorded.args.size(), 10u + 2 + 100);
    EXPECT_EQ(small(g_recorded.args[10]), 1);
    EXPECT_EQ(small(g_recorded.args[11]), 2);
    // Index 111 is the last one: 10 values from the counter, 2 old ones and 100 new ones. The last
    // step appended 1000 + 10 * 9 + 9, which is 1099.
    EXPECT_EQ(small(g_recorded.args[111]), 1099);
}

TEST_F(VarCallTest, DictGrownWhileAnEarlierEntryIsIteratedIsCopiedWhole) {
    ql_obj_t d = ql_obj_new_dict(0);
    ql_obj_dict_store(d, qobj("a"), QL_OBJ_NEW_SMALL_INT(-1));
    // Positional entries are expanded before keyword entries, so the counter has added k0 to k39
    // by the time d is read. With the key a that makes 41 pairs out of one entry. The null in
    // front of d stands where a name would be and marks it as double-starred.
    ASSERT_EQ(call(1, 1, {counter(40, d), QL_OBJ_NULL, d, star(0b1)}), QL_OBJ_NULL);
    EXPECT_EQ(g_recorded.args.size(), 40u);
    EXPECT_EQ(g_recorded.kw.size(), 41u);
}

TEST_F(VarCallTest, KeywordsKeepTheirOrderAcrossNamesDictsAndMappings) {
    ql_obj_t d = ql_obj_new_dict(0);
    ql_obj_dict_store(d, qobj("y"), QL_OBJ_NEW_SMALL_INT(2));
    // f(x=1, **{'y': 2}, z=3, **mapping('long', 'w'))
    ASSERT_EQ(call(0, 4, {qobj("x"), QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NULL, d, qobj("z"), QL_OBJ_NEW_SMALL_INT(3),
                          QL_OBJ_NULL, mapping({"long", "w"}), star(0)}),
              QL_OBJ_NULL);
    // Four keyword entries give five pairs, in the order they were written. The values 4 and 1 are
    // the key lengths answered by mapping_getitem.
    EXPECT_EQ(recorded_kw(), "x=1, y=2, z=3, long=4, w=1");
}

TEST_F(VarCallTest, RepeatedKeywordNamesArePassedOnForTheCalleeToJudge) {
    ql_obj_t d = ql_obj_new_dict(0);
    ql_obj_dict_store(d, qobj("x"), QL_OBJ_NEW_SMALL_INT(2));
    // The flattening does not compare names. The recorder accepts both pairs, so they show up
    // here; a function with named parameters would have to deal with them itself.
    ASSERT_EQ(call(0, 2, {qobj("x"), QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NULL, d, star(0)}), QL_OBJ_NULL);
    EXPECT_EQ(recorded_kw(), "x=1, x=2");
}

TEST_F(VarCallTest, MappingEntriesCannotOverrunLaterNamedKeywords) {
    // f(**mapping(a, b, c, d, e), x=1, y=2): the mapping's pairs take the
    // room the estimate set aside for the named keywords after it.
    ASSERT_EQ(call(1, 3, {counter(3), QL_OBJ_NULL, mapping({"a", "bb", "ccc", "dddd", "eeeee"}), qobj("x"),
                          QL_OBJ_NEW_SMALL_INT(1), qobj("y"), QL_OBJ_NEW_SMALL_INT(2), star(0b1)}),
              QL_OBJ_NULL);
    EXPECT_EQ(recorded_args(), "0, 1, 2");
    // One mapping entry became five pairs, ten words in all. The array has to grow for them, or x
    // and y would be written past its end.
    EXPECT_EQ(recorded_kw(), "a=1, bb=2, ccc=3, dddd=4, eeeee=5, x=1, y=2");
}

TEST_F(VarCallTest, HeapStrKeysAreInterned) {
    ql_obj_t d = ql_obj_new_dict(0);
    // Making the string by copy keeps it out of the table of interned names; qobj could not be
    // used for this key if it interns its text.
    ql_obj_t key = ql_obj_new_str_copy(&ql_type_str, (const uint8_t *)"not_interned_yet", 16);
    // The test means something only if the name is not interned yet, so nothing that runs before
    // this line may intern it.
    ASSERT_EQ(qstr_find_strn("not_interned_yet", 16), QL_QSTRnull);
    ql_obj_dict_store(d, key, QL_OBJ_NEW_SMALL_INT(5));
    ASSERT_EQ(call(0, 1, {QL_OBJ_NULL, d, star(0)}), QL_OBJ_NULL);
    EXPECT_EQ(recorded_kw(), "not_interned_yet=5");
    EXPECT_NE(qstr_find_strn("not_interned_yet", 16), QL_QSTRnull);
}

TEST_F(VarCallTest, BadStarredAndDoubleStarredEntriesRaise) {
    ql_obj_t d = ql_obj_new_dict(0);
    ql_obj_dict_store(d, QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(2));
    // The key is the int 1, and a keyword name has to be a str.
    EXPECT_EQ(exc_line(call(0, 1, {QL_OBJ_NULL, d, star(0)})),
              "TypeError: can't convert 'int' object to str implicitly");
    // 5 is no dict, so it is treated as a mapping, and the search for its keys method is what
    // fails.
    EXPECT_EQ(exc_line(call(0, 1, {QL_OBJ_NULL, QL_OBJ_NEW_SMALL_INT(5), star(0)})),
              "AttributeError: 'int' object has no attribute 'keys'");
    EXPECT_EQ(exc_line(call(1, 0, {QL_OBJ_NEW_SMALL_INT(5), star(0b1)})), "TypeError: 'int' object isn't iterable");
    EXPECT_EQ(ql_pystack_usage(), 0u) << "an exception left the argument array reserved";
}

TEST_F(VarCallTest, TooManyArgumentsRaiseInsteadOfOverrunningTheFrameStack) {
    // The frame stack of the tests holds 1024 words.
    ql_obj_t exc = call(1, 0, {counter(5000), star(0b1)});
    // The counter gives no length, so the array grows step by step until the frame stack refuses
    // more room, long before 5000 values are read.
    EXPECT_EQ(exc_line(exc), "RuntimeError: pystack exhausted");
    EXPECT_EQ(ql_pystack_usage(), 0u);
    // A length estimate beyond the frame stack fails before anything is read.
    std::vector<ql_obj_t> many(2000, QL_OBJ_NEW_SMALL_INT(0));
    exc = call(1, 0, {ql_obj_new_list(many.size(), many.data()), star(0b1)});
    EXPECT_EQ(exc_line(exc), "RuntimeError: pystack exhausted");
}

TEST_F(VarCallTest, StarBitsBeyondTheSmallIntAreNotStarred) {
    // Entry 31 cannot be marked in a 31-bit bitmap; it is passed as it is.
    std::vector<ql_obj_t> entries;
    for (int i = 0; i < 32; i++) {
        entries.push_back(i == 30 ? ints({7, 8}) : QL_OBJ_NEW_SMALL_INT(i));
    }
    // Bit 30 is the highest one that fits, so the tuple at entry 30 can still be starred.
    entries.push_back(star(1u << 30));
    ASSERT_EQ(call(32, 0, entries), QL_OBJ_NULL);
    // 32 entries give 33 arguments, since entry 30 becomes 7 and 8. That moves the last entry, 31,
    // from index 31 to index 32.
    ASSERT_EQ(g_recorded.args.size(), 33u);
    EXPECT_EQ(small(g_recorded.args[30]), 7);
    EXPECT_EQ(small(g_recorded.args[32]), 31);
}

// --- protected calls (finalisers) ----------------------------------------------------------

ql_obj_t raise_value_error(ql_obj_t arg) {
    // The raise leaves the function, so there is no value to return.
    ql_raise_msg(&ql_type_ValueError, nullptr);
}
QL_DEFINE_CONST_FUN_OBJ_1(raise_value_error_obj, raise_value_error);

TEST_F(OpsTest, ProtectedCallCatchesAndAnswersNull) {
    // The exception ends inside the call, so a finaliser that raises cannot disturb the code that
    // happened to run it. Null is how the caller learns of the failure.
    ql_obj_t result = ql_call_function_1_protected(QL_OBJ_FROM_PTR(&raise_value_error_obj), ql_const_none);
    EXPECT_EQ(result, QL_OBJ_NULL);
    ql_obj_t fine = ql_call_function_1_protected(QL_OBJ_FROM_PTR(&record_call_obj), QL_OBJ_NEW_SMALL_INT(4));
    // None is the recorder's ordinary result and differs from null, so a function that returns
    // None is not taken for one that failed.
    EXPECT_EQ(fine, ql_const_none);
    EXPECT_EQ(recorded_args(), "4");
}

} // namespace

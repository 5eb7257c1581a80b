// range and slice objects and the sequence helpers: lengths, indexing,
// slicing and iteration of ranges (with arithmetic at the edges of the
// machine word), slice resolution, extraction and comparisons.
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/sequence.h"
#include "tests/seq/seq_helpers.h"

// Checks ranges, slice objects and the low-level sequence helpers, largely through tables of cases
// whose results are compared as text. outcome turns either a result or an exception into one
// string, so a table can mix good and failing inputs. The numbers at the edges assume a 32-bit
// machine word, with items from -2147483648 to 2147483647. Slices are first resolved against a
// length into bounds, and the bounds then drive the extraction, so the slice tests check the two
// steps one after the other.
class Ranges : public CoreTest {};

static ql_obj_t range(std::initializer_list<ql_obj_t> args) {
    return construct(&ql_type_range, args);
}

TEST_F(Ranges, LengthTruthAndItems) {
    struct Case {
        // The braces in the table below build each Case in place, which keeps the array behind
        // this list alive as long as the table. A Case copied elsewhere would point at that same
        // array and must not outlive it.
        std::initializer_list<ql_obj_t> args;
        const char *len;
        const char *items;
    };
    // The length rounds up: 0 to 10 by 3 gives 4 items, as 9 is still below 10. A stop on the
    // wrong side of the start for the step's sign gives an empty range, not an error.
    const Case cases[] = {
        {{small(0), small(10), small(3)}, "4", "[0, 3, 6, 9]"},
        {{small(10), small(0), small(-3)}, "4", "[10, 7, 4, 1]"},
        {{small(5), small(0)}, "0", "[]"},
        {{small(0), small(-5), small(-2)}, "3", "[0, -2, -4]"},
        {{small(3)}, "3", "[0, 1, 2]"},
        {{small(-3)}, "0", "[]"},
    };
    for (const Case &c : cases) {
        ql_obj_t r = range(c.args);
        EXPECT_EQ(outcome([&] { return ql_obj_len(r); }), c.len) << repr(r);
        EXPECT_EQ(repr(as_list(r)), c.items) << repr(r);
        // Truth must agree with the length: false just for the empty ranges.
        EXPECT_EQ(ql_unary_op(QL_UNARY_OP_BOOL, r), ql_obj_new_bool(std::string(c.len) != "0")) << repr(r);
    }
    EXPECT_EQ(outcome([] { return range({small(1), small(2), small(0)}); }), "ValueError: range step cannot be zero");
    EXPECT_EQ(exc_type(catch_exception([] { range({}); })), "TypeError");
    EXPECT_EQ(exc_type(catch_exception([] { range({str("1")}); })), "TypeError");
    EXPECT_EQ(outcome([] { return ql_unary_op(QL_UNARY_OP_HASH, range({small(1)})); }),
              "TypeError: unsupported type for __hash__: 'range'");
    ql_obj_t r = range({small(3)});
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EQUAL, r, range({small(3)})), ql_const_false) << "ranges compare by identity";
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IN, small(2), r), ql_const_true);
    EXPECT_EQ(ql_load_attr(range({small(1), small(9), small(2)}), q("step")), small(2));
    // start, stop and step can be read but not assigned.
    EXPECT_EQ(exc_type(catch_exception([&] { ql_store_attr(r, q("start"), small(1)); })), "AttributeError");
}

TEST_F(Ranges, IndexingAndSlicing) {
    struct Case {
        ql_obj_t range;
        ql_obj_t index;
        const char *expected;
    };
    // Slicing a range gives another range, whose stop is worked out from the old one. range(1, 10,
    // 2) holds 1, 3, 5, 7, 9; its slice 1 to 3 starts at 1 + 1*2 = 3 and stops at 1 + 3*2 = 7. A
    // slice stop of 100 is first clipped to the length 10.
    const Case cases[] = {
        {range({small(3)}), small(-1), "2"},
        {range({small(3)}), small(3), "IndexError: index out of range"},
        {range({small(3)}), small(-4), "IndexError: index out of range"},
        {range({small(3)}), str("x"), "TypeError: range indices must be integers, not str"},
        {range({small(1), small(10), small(3)}), small(2), "7"},
        {range({small(10)}), sl(none(), none(), small(-1)), "range(9, -1, -1)"},
        {range({small(1), small(10), small(2)}), sl(small(1), small(3)), "range(3, 7, 2)"},
        {range({small(10)}), sl(small(2), small(100), small(3)), "range(2, 10, 3)"},
        {range({small(10)}), sl(none(), none(), small(0)), "ValueError: slice step cannot be zero"},
    };
    for (const Case &c : cases) {
        // load raises for a bad index and returns a range for a slice; outcome covers both.
        EXPECT_EQ(outcome([&] { return load(c.range, c.index); }), c.expected) << repr(c.range) << "[" << repr(c.index) << "]";
    }
    EXPECT_EQ(exc_type(catch_exception([] { ql_obj_subscr(range({small(3)}), small(0), small(1)); })), "TypeError");
    // Counts down from index 8 by 3 and leaves out the stop: 8, 5, but not 2.
    EXPECT_EQ(repr(as_list(load(range({small(10)}), sl(small(8), small(2), small(-3))))), "[8, 5]");
}

TEST_F(Ranges, ArithmeticAtTheEdgesOfTheMachineWord) {
    ql_obj_t int_max = ql_obj_new_int(QL_INT_MAX);
    // One above the smallest word, which is -2147483647.
    ql_obj_t near_min = ql_obj_new_int(QL_INT_MIN + 1);
    // The product of the steps does not fit a machine word: it must neither
    // wrap to a zero step nor divide by zero.
    ql_obj_t sparse = range({small(0), small(10), small(65536)});
    EXPECT_EQ(outcome([&] { return ql_obj_len(sparse); }), "1");
    // 65536 times 65536 is 2 to the power 32, whose low 32 bits are all zero: a wrapped product
    // would give the new range a step of zero.
    EXPECT_EQ(outcome([&] { return load(sparse, sl(none(), none(), small(65536))); }),
              "OverflowError: range too large");
    // The distance is 4294967294, just under four steps of 1073741824, so it rounds up to 4 items.
    // It needs an unsigned or wider type, as it is beyond the signed word.
    ql_obj_t wide = range({near_min, int_max, ql_obj_new_int(0x40000000)});
    EXPECT_EQ(outcome([&] { return ql_obj_len(wide); }), "4") << "stop - start + step exceeds the word";
    EXPECT_EQ(repr(as_list(wide)), "[-2147483647, -1073741823, 1, 1073741825]")
        << "the step past the last item would wrap: the iteration ends";
    EXPECT_EQ(outcome([&] { return load(wide, small(-1)); }), "1073741825");
    EXPECT_EQ(outcome([&] { return ql_obj_len(range({near_min, int_max})); }), "OverflowError: range too large")
        << "a length beyond the small-int range";
    // Truth and the last item must still work for a range whose length cannot be returned, so
    // neither may go through the length object.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_BOOL, range({near_min, int_max})), ql_const_true);
    EXPECT_EQ(outcome([&] { return load(range({near_min, int_max}), small(-1)); }), "2147483646");
    EXPECT_EQ(outcome([&] { return load(range({near_min, int_max}), sl(none(), none(), small(2))); }),
              "OverflowError: range too large");
    // The items are 0 and 1073741824, so the length is 2 and the new stop would be 2 * 1073741824
    // = 2147483648, one more than the word holds.
    EXPECT_EQ(outcome([&] { return load(range({small(0), int_max, ql_obj_new_int(0x40000000)}), sl(none(), none())); }),
              "OverflowError: range too large")
        << "the new stop does not fit a machine word";
    // One step on from 2147483637 is 2147483657, past the word. A wrapped sum would be negative,
    // hence below the stop, and the iteration would go on.
    EXPECT_EQ(repr(as_list(range({ql_obj_new_int(QL_INT_MAX - 10), int_max, small(20)}))), "[2147483637]");
    // The same at the lower end: 20 below -2147483641 would wrap to a large positive value, still
    // above the stop.
    EXPECT_EQ(repr(as_list(range({ql_obj_new_int(QL_INT_MIN + 7), near_min, small(-20)}))), "[-2147483641]");
}

TEST_F(Ranges, Printing) {
    // The start is printed even when it was not given, and the step only when it is not 1.
    EXPECT_EQ(repr(range({small(3)})), "range(0, 3)");
    EXPECT_EQ(str_of(range({small(1), small(-3), small(-2)})), "range(1, -3, -2)");
    // A slice stores whatever objects it is given, strings included; they are checked only when it
    // is resolved against a length.
    EXPECT_EQ(repr(sl(small(1), none(), str("x"))), "slice(1, None, 'x')");
}

class Slices : public CoreTest {};

TEST_F(Slices, ConstructionAndAttributes) {
    // A single argument is the stop, as with range, and the other two become None.
    ql_obj_t one = construct(&ql_type_slice, {small(5)});
    EXPECT_EQ(repr(one), "slice(None, 5, None)");
    ql_obj_t three = construct(&ql_type_slice, {small(1), small(2), small(3)});
    EXPECT_EQ(ql_load_attr(three, q("start")), small(1));
    EXPECT_EQ(ql_load_attr(three, q("stop")), small(2));
    EXPECT_EQ(ql_load_attr(three, q("step")), small(3));
    EXPECT_EQ(exc_type(catch_exception([&] { ql_store_attr(three, q("start"), small(0)); })), "AttributeError");
    EXPECT_EQ(exc_type(catch_exception([] { construct(&ql_type_slice); })), "TypeError");
    EXPECT_EQ(exc_type(catch_exception([] { construct(&ql_type_slice, {small(1)}, {{"stop", small(2)}}); })),
              "TypeError");
    EXPECT_EQ(exc_type(catch_exception([&] { ql_unary_op(QL_UNARY_OP_HASH, three); })), "TypeError");
    // Calls the constructor slot with no arguments and a null array, so the argument count has to
    // be checked before the array is read. The first nine characters are exactly the type name.
    EXPECT_EQ(exc_line(catch_exception([] { QL_OBJ_TYPE_GET_SLOT(&ql_type_range, make_new)(&ql_type_range, 0, 0, nullptr); })).substr(0, 9),
              "TypeError");
}

TEST_F(Slices, Indices) {
    struct Case {
        ql_obj_t slice;
        ql_int_t length;
        const char *expected;
    };
    // Out-of-range bounds are clipped, not refused. With length 5, -2 becomes 3, and 10 with a
    // negative step becomes 4, the last item. A stop before the first item becomes -1 when
    // stepping down; in the resulting tuple that is a position, not an index from the end.
    const Case cases[] = {
        {sl(small(1), none()), 5, "(1, 5, 1)"},
        {sl(none(), none(), small(-1)), 5, "(4, -1, -1)"},
        {sl(small(-10), small(10)), 5, "(0, 5, 1)"},
        {sl(small(-2), small(-10), small(-1)), 5, "(3, -1, -1)"},
        {sl(small(10), small(-2), small(-2)), 5, "(4, 3, -2)"},
        {sl(none(), none()), 0, "(0, 0, 1)"},
        {sl(small(0), small(1), small(0)), 5, "ValueError: slice step cannot be zero"},
        {sl(str("a"), none()), 5, "TypeError: can't convert str to int"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(outcome([&] { return call_method(c.slice, "indices", {small(c.length)}); }), c.expected)
            << repr(c.slice) << ".indices(" << c.length << ")";
    }
}

TEST_F(Slices, FastIndexesAndExtraction) {
    ql_obj_t items[5] = {small(0), small(1), small(2), small(3), small(4)};
    // Filled again by each call below, so every extraction must follow the call that made its
    // bounds.
    ql_bound_slice_t bound;
    // False tells the caller that the slice is not a plain run of neighbours, so a block copy will
    // not do; a step of 1 gives true.
    EXPECT_FALSE(ql_seq_get_fast_slice_indexes(5, sl(none(), none(), small(-2)), &bound));
    EXPECT_EQ(bound.start, 4);
    // For a negative step this stop is the lowest index still included, unlike the -1 that
    // indices() reports: the extraction below does yield item 0.
    EXPECT_EQ(bound.stop, 0);
    EXPECT_EQ(repr(ql_seq_extract_slice(items, &bound)), "[4, 2, 0]");
    EXPECT_TRUE(ql_seq_get_fast_slice_indexes(5, sl(small(3), small(1)), &bound));
    EXPECT_EQ(bound.stop, 3) << "a stop below the start is raised to it";
    // A huge step must not wrap an index back into the items.
    ql_seq_get_fast_slice_indexes(5, sl(small(1), none(), ql_obj_new_int(QL_INT_MAX)), &bound);
    EXPECT_EQ(repr(ql_seq_extract_slice(items, &bound)), "[1]");
    // One step down from 3 is far below zero, so only item 3 is taken.
    ql_seq_get_fast_slice_indexes(5, sl(small(3), none(), ql_obj_new_int(QL_INT_MIN + 1)), &bound);
    EXPECT_EQ(repr(ql_seq_extract_slice(items, &bound)), "[3]");
}

TEST_F(Slices, SequenceHelpers) {
    EXPECT_EQ(ql_seq_multiply_len(4, 1000), 4000u);
    // The product 2147483648 fits size_t but not a small int, and the small-int limit is what
    // counts.
    EXPECT_EQ(raised([] { ql_seq_multiply_len(2, 0x40000000); }), "OverflowError: small int overflow");
    // The true product is 2 to the power 66, so the check must not rely on a product that has
    // already wrapped. The casts matter too: shifting a plain int by 33 is undefined.
    EXPECT_EQ(raised([] { ql_seq_multiply_len((size_t)1 << 33, (size_t)1 << 33); }), "OverflowError: small int overflow")
        << "a product beyond 64 bits";
    // Exactly one byte times two items times three repeats, with no room for a terminator, so the
    // string is built with an explicit length.
    char out[6];
    ql_seq_multiply("ab", 1, 2, 3, out);
    EXPECT_EQ(std::string(out, 6), "ababab");
    struct Case {
        ql_binary_op_t op;
        const char *a;
        const char *b;
        bool expected;
    };
    // Bytes compare as unsigned: 0xff is above 0x01, where a signed char would make it -1. If one
    // side is a prefix of the other, the shorter one is less.
    const Case byte_cases[] = {
        {QL_BINARY_OP_MORE_EQUAL, "ab", "ab", true}, {QL_BINARY_OP_MORE, "ab", "ab", false},
        {QL_BINARY_OP_LESS, "ab", "abc", true},      {QL_BINARY_OP_LESS, "b", "abc", false},
        {QL_BINARY_OP_EQUAL, "ab", "abc", false},    {QL_BINARY_OP_LESS_EQUAL, "\xff", "\x01", false},
        {QL_BINARY_OP_MORE, "\xff", "\x01", true},
    };
    for (const Case &c : byte_cases) {
        EXPECT_EQ(ql_seq_cmp_bytes(c.op, (const uint8_t *)c.a, strlen(c.a), (const uint8_t *)c.b, strlen(c.b)),
                  c.expected)
            << "'" << c.a << "' op " << c.op << " '" << c.b << "'";
    }
    ql_obj_t l12[] = {small(1), small(2)};
    ql_obj_t l123[] = {small(1), small(2), small(3)};
    EXPECT_TRUE(ql_seq_cmp_objs(QL_BINARY_OP_LESS, l12, 2, l123, 3));
    // The first items are equal, so the second pair, a string and an int, decides: ordering them
    // raises, while equality just answers false.
    ql_obj_t mixed_a[] = {small(1), str("a")};
    ql_obj_t mixed_b[] = {small(1), small(2)};
    EXPECT_EQ(exc_type(catch_exception([&] { ql_seq_cmp_objs(QL_BINARY_OP_LESS, mixed_a, 2, mixed_b, 2); })),
              "TypeError");
    EXPECT_FALSE(ql_seq_cmp_objs(QL_BINARY_OP_EQUAL, mixed_a, 2, mixed_b, 2));
    ql_obj_t l121[] = {small(1), small(2), small(1)};
    // Fills the receiver's place in the argument array; the search itself runs over l121.
    ql_obj_t self = new_list({});
    // Builds the arguments as a method call would pass them: receiver, value, then an optional
    // start and stop.
    auto index = [&](std::initializer_list<ql_obj_t> args) {
        std::vector<ql_obj_t> all{self};
        all.insert(all.end(), args);
        return outcome([&] { return ql_seq_index_obj(l121, 3, all.size(), all.data()); });
    };
    // The match at 0 lies before the start 1, so the one at 2 is found, counted from the beginning
    // of the sequence. A start of -1 means 3 - 1 = 2 and finds the same item.
    EXPECT_EQ(index({small(1), small(1)}), "2");
    EXPECT_EQ(index({small(1), small(-1)}), "2");
    EXPECT_EQ(index({small(3)}), "ValueError: object not in sequence");
    EXPECT_EQ(index({small(1), small(5)}), "ValueError: object not in sequence");
    // The value 2 sits at index 1, which the stop of 1 leaves out.
    EXPECT_EQ(index({small(2), small(0), small(1)}), "ValueError: object not in sequence");
    EXPECT_EQ(ql_seq_count_obj(l121, 3, small(1)), small(2));
}

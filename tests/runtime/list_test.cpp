// Lists: capacity policy, methods, slices, sort and operators.
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objfun.h"
#include "tests/runtime/runtime_helpers.h"

// Tests lists from the inside and the outside: as_list exposes length, capacity and slots, while
// the other checks go through methods, subscripts and operators and compare printed forms.
// range_list and slice build the usual inputs. One subscript call serves three purposes, chosen by
// its last argument: the sentinel reads, null deletes and any other value is assigned. The sort
// tests share static variables with their key functions, because a key receives nothing but the
// item, so those variables must be set before sorting.
class Lists : public CoreTest {};

// Does no type check of its own here. Fetch the record's fields anew after a change, since growing
// or shrinking may replace the items array.
static ql_obj_list_t *as_list(ql_obj_t o) {
    return ql_obj_to_ptr<ql_obj_list_t>(o);
}

static ql_obj_t range_list(int n) {
    ql_obj_t list = new_list({});
    for (int i = 0; i < n; i++) {
        ql_obj_list_append(list, small(i));
    }
    return list;
}

static ql_obj_t slice(ql_obj_t start, ql_obj_t stop, ql_obj_t step = ql_const_none) {
    return ql_obj_new_slice(start, stop, step);
}

// Capacity may exceed length but never fall below it. Fewer than 20 changes over 1000 appends
// rules out growth by a fixed small step, and removing items must lower the capacity again.
TEST_F(Lists, CapacityGrowsGeometricallyAndShrinksWhenItemsGo) {
    ql_obj_t list = new_list({});
    size_t last = as_list(list)->alloc;
    int grows = 0;
    for (int i = 0; i < 1000; i++) {
        ql_obj_list_append(list, small(i));
        ql_obj_list_t *o = as_list(list);
        ASSERT_GE(o->alloc, o->len);
        if (o->alloc != last) {
            grows++;
            last = o->alloc;
        }
    }
    EXPECT_LT(grows, 20) << "appends must not grow the list one slot at a time";
    ql_obj_list_t *o = as_list(list);
    // Slots past the length must be null, so that stale values there do not keep objects alive.
    for (size_t i = o->len; i < o->alloc; i++) {
        EXPECT_EQ(o->items[i], QL_OBJ_NULL) << "spare slots hold null, slot " << i;
    }
    size_t peak = o->alloc;
    while (as_list(list)->len > 3) {
        call_method(list, "pop");
    }
    EXPECT_LT(as_list(list)->alloc, peak) << "popping most items gives memory back";
    // Three items remain at this point, so the capacity may not shrink below 3.
    EXPECT_GE(as_list(list)->alloc, 3u);
    call_method(list, "clear");
    EXPECT_LT(as_list(list)->alloc, peak);
    EXPECT_EQ(repr(list), "[]");
}

TEST_F(Lists, Methods) {
    ql_obj_t list = range_list(3);
    // Positions out of range are clamped, not rejected: -100 inserts at the front and 100 at the
    // end.
    call_method(list, "insert", {small(-100), str("front")});
    call_method(list, "insert", {small(100), str("back")});
    EXPECT_EQ(repr(list), "['front', 0, 1, 2, 'back']");
    EXPECT_EQ(call_method(list, "index", {small(2)}), small(3));
    EXPECT_EQ(call_method(list, "count", {small(1)}), small(1));
    call_method(list, "remove", {str("front")});
    call_method(list, "reverse");
    EXPECT_EQ(repr(list), "['back', 2, 1, 0]");
    EXPECT_EQ(str_of(call_method(list, "pop", {small(0)})), "back");
    ql_obj_t copy = call_method(list, "copy");
    call_method(list, "extend", {new_tuple({small(7)})});
    EXPECT_EQ(repr(copy), "[2, 1, 0]");
    EXPECT_EQ(repr(list), "[2, 1, 0, 7]");
    // The list is source and target at once. A loop that followed the growing length would never
    // finish; the four original items must be added once, giving eight.
    call_method(list, "extend", {list});
    EXPECT_EQ(repr(list), "[2, 1, 0, 7, 2, 1, 0, 7]") << "extending a list by itself doubles it";
    EXPECT_EQ(raised([&] { call_method(list, "remove", {small(99)}); }), "ValueError: object not in sequence");
    // The method and the direct call to ql_obj_list_pop report an empty list with different
    // messages, so both are checked.
    EXPECT_EQ(raised([] { call_method(new_list({}), "pop"); }), "IndexError: index out of range");
    EXPECT_EQ(raised([] { ql_obj_list_pop(new_list({}), 0); }), "IndexError: pop from empty list");
    EXPECT_EQ(exc_type(catch_exception([&] { call_method(list, "insert", {str("x"), small(1)}); })), "TypeError");
}

TEST_F(Lists, SliceReadAssignAndDelete) {
    ql_obj_t list = range_list(3);
    // One item is replaced by three, so the tail has to move up: 3 - 1 + 3 gives a length of 5.
    ql_obj_subscr(list, slice(small(1), small(2)), new_list({str("x"), str("y"), str("z")}));
    EXPECT_EQ(repr(list), "[0, 'x', 'y', 'z', 2]");
    EXPECT_EQ(as_list(list)->len, 5u);
    ql_obj_t list2 = range_list(3);
    ql_obj_subscr(list2, slice(small(0), small(2)), QL_OBJ_NULL);
    EXPECT_EQ(repr(list2), "[2]");
    // Index 1 is past the new length of 1. The slot is inspected directly because a subscript
    // would refuse that index.
    EXPECT_EQ(as_list(list2)->items[1], QL_OBJ_NULL) << "freed slots are cleared";
    ql_obj_t list3 = range_list(5);
    EXPECT_EQ(repr(ql_obj_subscr(list3, slice(ql_const_none, ql_const_none, small(2)), QL_OBJ_SENTINEL)), "[0, 2, 4]");
    EXPECT_EQ(repr(ql_obj_subscr(list3, slice(ql_const_none, ql_const_none, small(-2)), QL_OBJ_SENTINEL)),
              "[4, 2, 0]");
    // Deleting with a step other than 1 is not supported, and the refusal must come before any
    // item is moved, as the unchanged list shows.
    EXPECT_EQ(raised([&] { ql_obj_subscr(list3, slice(ql_const_none, ql_const_none, small(2)), QL_OBJ_NULL); }),
              "NotImplementedError: ");
    EXPECT_EQ(repr(list3), "[0, 1, 2, 3, 4]");
    EXPECT_EQ(exc_type(catch_exception([&] { ql_obj_subscr(list3, slice(small(0), small(1)), small(5)); })),
              "TypeError");
    ql_obj_t list4 = new_list({str("a"), str("b"), str("c")});
    // Making room moves items of the very list being read, so the source has to be taken as it was
    // before. The result is a, then the old a, b, c, then the old tail c.
    ql_obj_subscr(list4, slice(small(1), small(2)), list4);
    EXPECT_EQ(repr(list4), "['a', 'a', 'b', 'c', 'c']") << "a list assigned into its own slice";
}

TEST_F(Lists, IndexAccess) {
    ql_obj_t list = range_list(3);
    EXPECT_EQ(ql_obj_subscr(list, small(-1), QL_OBJ_SENTINEL), small(2));
    ql_obj_subscr(list, small(0), str("a"));
    ql_obj_subscr(list, small(1), QL_OBJ_NULL);
    EXPECT_EQ(repr(list), "['a', 2]");
    // The deletion left two items, so index 2, valid at the start, is now out of range.
    EXPECT_EQ(raised([&] { ql_obj_subscr(list, small(2), QL_OBJ_SENTINEL); }), "IndexError: index out of range");
    EXPECT_EQ(raised([&] { ql_obj_subscr(list, str("a"), QL_OBJ_SENTINEL); }),
              "TypeError: list indices must be integers, not str");
}

// Counts key calls.
static int key_calls;
static ql_obj_t counting_key(ql_obj_t item) {
    // Returns the item itself, so counting does not influence the order.
    key_calls++;
    return item;
}
static QL_DEFINE_CONST_FUN_OBJ_1(counting_key_obj, counting_key);

TEST_F(Lists, Sort) {
    ql_obj_t list = new_list({small(1), small(3), small(2)});
    call_method(list, "sort", {}, {{"reverse", ql_const_true}});
    EXPECT_EQ(repr(list), "[3, 2, 1]");
    key_calls = 0;
    call_method(new_list({small(5)}), "sort", {}, {{"key", QL_OBJ_FROM_PTR(&counting_key_obj)}});
    call_method(new_list({}), "sort", {}, {{"key", QL_OBJ_FROM_PTR(&counting_key_obj)}});
    EXPECT_EQ(key_calls, 0) << "lists of 0 or 1 items never call the key";
    ql_obj_t big = new_list({small(4), small(9), small(1), small(7), small(3), small(8), small(2)});
    call_method(big, "sort", {}, {{"key", QL_OBJ_FROM_PTR(&counting_key_obj)}});
    EXPECT_EQ(repr(big), "[1, 2, 3, 4, 7, 8, 9]");
    // Seven items would need just seven calls if keys were computed once and kept. More calls than
    // that show there is no such cache, so a key with side effects runs repeatedly.
    EXPECT_GT(key_calls, 7) << "the key is called again at every comparison";
    EXPECT_EQ(raised([&] { call_method(big, "sort", {small(1)}); }), "TypeError: extra positional arguments given");
}

// A key that empties the list it sorts.
static ql_obj_t sorted_list;
static ql_obj_t clearing_key(ql_obj_t item) {
    // The items being sorted are held outside the list at this moment, so this clears a list that
    // is already empty.
    ql_obj_list_clear(sorted_list);
    return item;
}
static QL_DEFINE_CONST_FUN_OBJ_1(clearing_key_obj, clearing_key);

// A key that makes the list grow while it is sorted.
static ql_obj_t growing_key(ql_obj_t item) {
    for (int i = 0; i < 20; i++) {
        // Values from 100 up cannot be confused with the originals, so any that were left behind
        // would show in the final list.
        ql_obj_list_append(sorted_list, small(100 + i));
    }
    return item;
}
static QL_DEFINE_CONST_FUN_OBJ_1(growing_key_obj, growing_key);

// The sort works on the items taken out of the list: meanwhile the list is
// empty, and what the key does to it is undone; a change raises ValueError
// once every original item is back.
TEST_F(Lists, SortSurvivesAKeyThatChangesTheList) {
    sorted_list = new_list({small(3), small(1), small(2), small(5), small(4)});
    EXPECT_EQ(raised([] { call_method(sorted_list, "sort", {}, {{"key", QL_OBJ_FROM_PTR(&clearing_key_obj)}}); }),
              "") << "clearing the list that looks empty changes nothing";
    EXPECT_EQ(repr(sorted_list), "[1, 2, 3, 4, 5]");
    // Appending gives the empty list a length, which the sort can detect afterwards. It still
    // finishes and puts back 1, 2, 3 before raising, so no item is lost.
    sorted_list = new_list({small(3), small(1), small(2)});
    EXPECT_EQ(raised([] { call_method(sorted_list, "sort", {}, {{"key", QL_OBJ_FROM_PTR(&growing_key_obj)}}); }),
              "ValueError: list modified during sort");
    EXPECT_EQ(repr(sorted_list), "[1, 2, 3]") << "the original items come back, the appended ones go";
    // Drops the static reference, so the list is not held past this test.
    sorted_list = QL_OBJ_NULL;
}

TEST_F(Lists, Operators) {
    ql_obj_t list = new_list({small(1), small(2)});
    // A tuple with equal items is still not equal to a list.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EQUAL, list, new_tuple({small(1), small(2)})), ql_const_false);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_LESS, list, new_list({small(1), small(2), small(3)})), ql_const_true);
    EXPECT_EQ(exc_type(catch_exception([&] { ql_binary_op(QL_BINARY_OP_ADD, list, new_tuple({small(3)})); })),
              "TypeError");
    // Unlike plain addition, which accepts no tuple, the in-place form extends the list from one
    // and returns the same object, so other references see the change.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_INPLACE_ADD, list, new_tuple({small(3)})), list);
    EXPECT_EQ(repr(list), "[1, 2, 3]");
    EXPECT_EQ(repr(ql_binary_op(QL_BINARY_OP_MULTIPLY, list, small(2))), "[1, 2, 3, 1, 2, 3]");
    // A negative count is treated as zero and gives an empty list.
    EXPECT_EQ(repr(ql_binary_op(QL_BINARY_OP_MULTIPLY, list, small(-1))), "[]");
    EXPECT_EQ(QL_OBJ_TYPE_GET_SLOT(&ql_type_list, unary_op)(QL_UNARY_OP_HASH, list), QL_OBJ_NULL) << "no hash";
    EXPECT_EQ(repr(construct(&ql_type_list, {new_tuple({small(1)})})), "[1]");
}

TEST_F(Lists, PrintsAsJsonWithTheSinksSeparator) {
    std::string out;
    // The unusual separators prove that the printer uses those of the sink. The tuple inside
    // prints as a JSON array, and the key separator goes unused because there is no dict.
    ql_print_ext_t print = {string_sink(&out), ";", "="};
    ql_obj_print_helper(&print.base, new_list({small(1), new_tuple({small(2)})}), PRINT_JSON);
    EXPECT_EQ(out, "[1;[2]]");
}

// The length is read again at each step, so an item appended midway is still visited. After the
// clear, the position 3 lies beyond the length 0 and the iteration ends without touching freed
// slots.
TEST_F(Lists, IteratorFollowsTheCurrentLength) {
    ql_obj_t list = range_list(2);
    ql_obj_iter_buf_t buf;
    ql_obj_t it = ql_getiter(list, &buf);
    EXPECT_EQ(std::string(ql_obj_get_type_str(it)), "iterator");
    EXPECT_EQ(ql_iternext(it), small(0));
    ql_obj_list_append(list, small(2));
    EXPECT_EQ(ql_iternext(it), small(1));
    EXPECT_EQ(ql_iternext(it), small(2));
    ql_obj_list_clear(list);
    EXPECT_EQ(ql_iternext(it), QL_OBJ_NULL);
}

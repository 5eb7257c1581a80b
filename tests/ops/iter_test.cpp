// Iteration: the iteration kinds, iteration over __getitem__, __next__
// methods and StopIteration values, and unpacking (plain and starred).
#include <string>
#include <vector>

#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "tests/ops/ops_fixture.h"

namespace {

// Drives iteration and unpacking over types that each offer a different way to iterate: a next
// function, a pair of functions, __getitem__, __next__, or nothing. The helpers collect the items
// as text, so an expected sequence is one string. A null from ql_iternext means the end, and the
// value carried by a StopIteration is then found in the thread state. The unpacking table runs
// tuples, lists and iterators through the plain and the starred form, comparing either the targets
// or the error message.
ql_obj_t tuple_of(std::initializer_list<ql_int_t> values) {
    std::vector<ql_obj_t> items;
    for (ql_int_t v : values) {
        items.push_back(QL_OBJ_NEW_SMALL_INT(v));
    }
    return ql_obj_new_tuple(items.size(), items.data());
}

// The buffer has to live as long as the loop, because the iterator returned may be built inside
// it.
std::string drain(ql_obj_t iterable) {
    ql_obj_iter_buf_t buf;
    ql_obj_t it = ql_getiter(iterable, &buf);
    std::string text;
    ql_obj_t item;
    while ((item = ql_iternext(it)) != QL_OBJ_NULL) {
        text += (text.empty() ? "" : " ") + repr(item);
    }
    return text;
}

// --- types of every iteration kind --------------------------------------------------------

int g_getiter_calls;
// Keeps the address of the buffer last passed to the slot, so a test can tell the caller's buffer
// from another one.
ql_obj_iter_buf_t *g_getiter_buf;

// Iterates the tuple in word a, in the buffer it is given.
ql_obj_t pair_getiter(ql_obj_t self_in, ql_obj_iter_buf_t *iter_buf) {
    g_getiter_calls++;
    g_getiter_buf = iter_buf;
    return ql_obj_tuple_getiter(probe(self_in)->a, iter_buf);
}

// Ends at once, so any use of it in place of the tuple iterator from pair_getiter would drain to
// an empty string instead of "4 5".
ql_obj_t pair_next(ql_obj_t self_in) {
    return QL_OBJ_NULL;
}

// The order matters: the function that makes the iterator comes first, the one that steps it
// second.
const ql_getiter_iternext_funcs_t kPairFuncs = {pair_getiter, pair_next};

// __getitem__ answering index * 10 up to word a, then raising IndexError.
ql_obj_t seq_getitem(ql_obj_t self_in, ql_obj_t index) {
    ql_int_t i = QL_OBJ_SMALL_INT_VALUE(index);
    // With word a at 3 the indexes 0, 1 and 2 answer 0, 10 and 20, and index 3 raises.
    if (i >= QL_OBJ_SMALL_INT_VALUE(probe(self_in)->a)) {
        ql_raise_msg(&ql_type_IndexError, nullptr);
    }
    return QL_OBJ_NEW_SMALL_INT(i * 10);
}
QL_DEFINE_CONST_FUN_OBJ_2(seq_getitem_obj, seq_getitem);

// A Python-style iterator: __next__ yields word a times, then raises
// StopIteration(5).
ql_obj_t method_next(ql_obj_t self_in) {
    Probe *self = probe(self_in);
    ql_int_t n = QL_OBJ_SMALL_INT_VALUE(self->a);
    // The counter stays at 0 here, so every later call raises again. The last check of the
    // stop-value test depends on that.
    if (n == 0) {
        ql_raise_type_arg(&ql_type_StopIteration, QL_OBJ_NEW_SMALL_INT(5));
    }
    // The count is stored before the old value is returned: starting at 2, the calls give 2, then
    // 1, then the exception.
    self->a = QL_OBJ_NEW_SMALL_INT(n - 1);
    return QL_OBJ_NEW_SMALL_INT(n);
}
QL_DEFINE_CONST_FUN_OBJ_1(method_next_obj, method_next);

// Holds one type for each way to iterate, plus one without any. What the iter slot points to
// depends on the flag: with ITER_NEXT it is the next function itself, with ITER_PAIR the address
// of a function pair.
class IterTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        // These globals outlive a test, so values from an earlier one have to be cleared.
        g_getiter_calls = 0;
        g_getiter_buf = nullptr;
        countdown.make("countdown", QL_TYPE_FLAG_ITER_NEXT, {{QL_SLOT_iter, (const void *)countdown_next}});
        pair.make("pair", QL_TYPE_FLAG_ITER_PAIR, {{QL_SLOT_iter, &kPairFuncs}});
        seq_locals.make({{"__getitem__", QL_OBJ_FROM_PTR(&seq_getitem_obj)}});
        seq.make("Seq", QL_TYPE_FLAG_NONE, {{QL_SLOT_locals_dict, &seq_locals.dict}});
        py_iter_locals.make({{"__next__", QL_OBJ_FROM_PTR(&method_next_obj)}});
        py_iter.make("PyIter", QL_TYPE_FLAG_NONE, {{QL_SLOT_locals_dict, &py_iter_locals.dict}});
        bare.make("Bare", QL_TYPE_FLAG_NONE, {});
    }
    static NativeType countdown, pair, seq, py_iter, bare;
    // Static because the types are given the addresses of these dicts.
    static LocalsDict seq_locals, py_iter_locals;
};
NativeType IterTest::countdown, IterTest::pair, IterTest::seq, IterTest::py_iter, IterTest::bare;
LocalsDict IterTest::seq_locals, IterTest::py_iter_locals;

TEST_F(IterTest, ObjectWithNextFunctionIsItsOwnIterator) {
    ql_obj_t c = new_probe(&countdown, QL_OBJ_NEW_SMALL_INT(3));
    // No buffer is needed, since the object itself is returned.
    EXPECT_EQ(ql_getiter(c, nullptr), c);
    EXPECT_EQ(drain(c), "3 2 1");
}

TEST_F(IterTest, PairKindUsesTheCallersBufferOrTheHeap) {
    ql_obj_t p = new_probe(&pair, tuple_of({4, 5}));
    ql_obj_iter_buf_t buf;
    ql_obj_t it = ql_getiter(p, &buf);
    EXPECT_EQ(g_getiter_buf, &buf);
    // The tuple iterator was built in place, so its object pointer is the address of buf.
    EXPECT_EQ(it, QL_OBJ_FROM_PTR(&buf));
    // The slot must still receive a usable buffer when the caller passes none.
    ql_getiter(p, nullptr);
    EXPECT_NE(g_getiter_buf, nullptr) << "no heap buffer was given without a caller's buffer";
    EXPECT_EQ(drain(p), "4 5");
}

TEST_F(IterTest, GetitemIterationStopsAtIndexError) {
    ql_obj_t s = new_probe(&seq, QL_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(drain(s), "0 10 20");
    // With length 0 the very first index raises, which counts as an empty sequence and not as an
    // error.
    EXPECT_EQ(drain(new_probe(&seq, QL_OBJ_NEW_SMALL_INT(0))), "");
}

TEST_F(IterTest, ObjectsThatCannotIterateRaiseTypeError) {
    ql_obj_t b = new_probe(&bare);
    EXPECT_EQ(exc_line(catch_exception([&] { ql_getiter(b, nullptr); })), "TypeError: 'Bare' object isn't iterable");
    EXPECT_EQ(exc_line(catch_exception([&] { ql_iternext(b); })), "TypeError: 'Bare' object isn't an iterator");
    EXPECT_EQ(exc_line(catch_exception([&] { ql_iternext_allow_raise(b); })),
              "TypeError: 'Bare' object isn't an iterator");
}

TEST_F(IterTest, NextMethodsStopIterationValueIsKeptAside) {
    ql_obj_t it = new_probe(&py_iter, QL_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(small(ql_iternext(it)), 2);
    EXPECT_EQ(small(ql_iternext_allow_raise(it)), 1);
    // The StopIteration is absorbed into a null result, and its argument 5 is moved to the thread
    // state.
    EXPECT_EQ(ql_iternext(it), QL_OBJ_NULL);
    EXPECT_EQ(QL_STATE_THREAD(stop_iteration_arg), QL_OBJ_NEW_SMALL_INT(5));
    // The raising form lets the StopIteration pass.
    ql_obj_t exc = catch_exception([&] { ql_iternext_allow_raise(it); });
    EXPECT_EQ(exc_line(exc), "StopIteration: 5");
}

TEST_F(IterTest, NativeExhaustionLeavesNoStopValue) {
    ql_obj_t c = new_probe(&countdown, QL_OBJ_NEW_SMALL_INT(1));
    // Planted so that the null at the end proves the field was cleared, not merely never set.
    QL_STATE_THREAD(stop_iteration_arg) = qobj("old");
    EXPECT_EQ(drain(c), "1");
    EXPECT_EQ(QL_STATE_THREAD(stop_iteration_arg), QL_OBJ_NULL);
}

// --- unpacking -----------------------------------------------------------------------------

// items are written last first; this answers them in element order.
std::string unpacked(const ql_obj_t *items, size_t n) {
    std::string text;
    // The test comes before the decrement, so n = 2 visits 1 and then 0, and n = 0 visits nothing.
    for (size_t i = n; i-- > 0;) {
        text += (text.empty() ? "" : " ") + repr(items[i]);
    }
    return text;
}

struct UnpackCase {
    std::vector<ql_int_t> values;
    bool as_iterator; // unpack an iterator instead of a tuple or list
    bool as_list;
    size_t n_left;    // targets before the star (all targets without one)
    int n_right;      // targets after the star, or -1 for no star
    const char *expected;
};

// With a star there is one extra target, which receives a list, possibly an empty one. For 1 to 4
// with one target on each side, the star takes the middle: the targets are written as 4, [2, 3], 1
// and read back as "1 [2, 3] 4". Too few values is an error when they cannot fill the targets
// outside the star.
const UnpackCase kUnpackCases[] = {
    {{1, 2}, false, false, 2, -1, "1 2"},
    {{1, 2, 3}, false, true, 2, -1, "ValueError: too many values to unpack (expected 2)"},
    {{1, 2}, false, false, 3, -1, "ValueError: need more than 2 values to unpack"},
    {{1, 2, 3}, true, false, 3, -1, "1 2 3"},
    {{1, 2, 3}, true, false, 2, -1, "ValueError: too many values to unpack (expected 2)"},
    {{1}, true, false, 3, -1, "ValueError: need more than 1 values to unpack"},
    {{1, 2, 3, 4}, false, false, 1, 1, "1 [2, 3] 4"},
    {{1}, false, true, 1, 0, "1 []"},
    {{1, 2}, false, false, 1, 2, "ValueError: need more than 2 values to unpack"},
    {{1, 2, 3, 4, 5}, true, false, 2, 2, "1 2 [3] 4 5"},
    {{1, 2}, true, false, 0, 2, "[] 1 2"},
    {{1, 2, 3}, true, false, 2, 0, "1 2 [3]"},
    {{0}, true, false, 1, 1, "ValueError: need more than 1 values to unpack"},
    {{1, 2}, true, false, 3, 0, "ValueError: need more than 2 values to unpack"},
};

TEST_F(IterTest, UnpackingMatchesTheTable) {
    for (const UnpackCase &c : kUnpackCases) {
        std::vector<ql_obj_t> items;
        for (ql_int_t v : c.values) {
            items.push_back(QL_OBJ_NEW_SMALL_INT(v));
        }
        ql_obj_t seq_obj = c.as_list ? ql_obj_new_list(items.size(), items.data())
                                     : ql_obj_new_tuple(items.size(), items.data());
        if (c.as_iterator) {
            seq_obj = ql_getiter(seq_obj, nullptr);
        }
        // The star itself takes one place: 2 left and 2 right make 5 targets.
        size_t n_out = c.n_right < 0 ? c.n_left : c.n_left + 1 + c.n_right;
        // One extra null place stands behind the targets, to reveal a write past their end.
        std::vector<ql_obj_t> out(n_out + 1, QL_OBJ_NULL);
        ql_obj_t exc = catch_exception([&] {
            // The marker -1 has to be sorted out here, before n_right is cast to an unsigned type
            // and shifted.
            if (c.n_right < 0) {
                ql_unpack_sequence(seq_obj, c.n_left, out.data());
            } else {
                // The left count sits in the low eight bits and the right count above them: 2 and
                // 2 give 0x202.
                ql_unpack_ex(seq_obj, c.n_left | (size_t)c.n_right << 8, out.data());
            }
        });
        // After an exception the targets may be unfilled, so their contents are looked at only on
        // success.
        std::string text = exc != QL_OBJ_NULL ? exc_line(exc) : unpacked(out.data(), n_out);
        EXPECT_EQ(text, c.expected) << "unpacking " << c.values.size() << " values into " << c.n_left << ", "
                                    << c.n_right << (c.as_iterator ? " from an iterator" : "");
        EXPECT_EQ(out[n_out], QL_OBJ_NULL) << "unpacking wrote past its targets";
    }
}

} // namespace

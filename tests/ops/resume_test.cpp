// Resuming delegates of yield from and await: native iterators, objects with
// __next__, send, throw and close, and throwing into delegates without them.
#include "py/objgenerator.h"
#include "tests/ops/ops_fixture.h"

namespace {

// The methods of a delegate record what they got in word b.
ql_obj_t delegate_next(ql_obj_t self_in) {
    // Word a is left unchanged, so this delegate yields the same object at each resume and does
    // not end by itself.
    return probe(self_in)->a;
}
ql_obj_t delegate_send(ql_obj_t self_in, ql_obj_t value) {
    probe(self_in)->b = value;
    return qobj("sent");
}
ql_obj_t delegate_throw(ql_obj_t self_in, ql_obj_t exc) {
    probe(self_in)->b = exc;
    return qobj("thrown");
}
ql_obj_t delegate_close(ql_obj_t self_in) {
    // Close receives no argument to record, so a fixed marker in word b shows that it was called.
    probe(self_in)->b = qobj("closed");
    return qobj("close result");
}
QL_DEFINE_CONST_FUN_OBJ_1(delegate_next_obj, delegate_next);
QL_DEFINE_CONST_FUN_OBJ_2(delegate_send_obj, delegate_send);
QL_DEFINE_CONST_FUN_OBJ_2(delegate_throw_obj, delegate_throw);
QL_DEFINE_CONST_FUN_OBJ_1(delegate_close_obj, delegate_close);

// Makes two kinds of delegate anew for each test: countdown, a native iterator without send, throw
// or close, and Delegate, which has no iteration slot but finds all four methods in its locals
// dict. Between them they take ql_resume through its native and its method paths.
class ResumeTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        countdown.make("countdown", QL_TYPE_FLAG_ITER_NEXT, {{QL_SLOT_iter, (const void *)countdown_next}});
        delegate_locals.make({{"__next__", QL_OBJ_FROM_PTR(&delegate_next_obj)},
                              {"send", QL_OBJ_FROM_PTR(&delegate_send_obj)},
                              {"throw", QL_OBJ_FROM_PTR(&delegate_throw_obj)},
                              {"close", QL_OBJ_FROM_PTR(&delegate_close_obj)}});
        delegate.make("Delegate", QL_TYPE_FLAG_NONE, {{QL_SLOT_locals_dict, &delegate_locals.dict}});
    }
    static NativeType countdown, delegate;
    static LocalsDict delegate_locals;
};
NativeType ResumeTest::countdown, ResumeTest::delegate;
LocalsDict ResumeTest::delegate_locals;

TEST_F(ResumeTest, NativeIteratorYieldsThenReturnsItsStopValue) {
    // Word a is 1 and word b is 9: the first resume yields 1 and brings a down to 0, the second
    // finds 0 and returns 9 as the stop value.
    ql_obj_t c = new_probe(&countdown, QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(9));
    ql_obj_t out;
    EXPECT_EQ(ql_resume(c, ql_const_none, QL_OBJ_NULL, &out), QL_VM_RETURN_YIELD);
    EXPECT_EQ(small(out), 1);
    EXPECT_EQ(ql_resume(c, ql_const_none, QL_OBJ_NULL, &out), QL_VM_RETURN_NORMAL);
    EXPECT_EQ(small(out), 9);
    // Word a is still 0, so the iterator ends once more, now without a stop value, and the result
    // must be None rather than a null object.
    probe(c)->b = QL_OBJ_NULL;
    EXPECT_EQ(ql_resume(c, ql_const_none, QL_OBJ_NULL, &out), QL_VM_RETURN_NORMAL);
    EXPECT_EQ(out, ql_const_none);
}

TEST_F(ResumeTest, DelegateMethodsAnswerNextSendThrowAndClose) {
    ql_obj_t d = new_probe(&delegate, QL_OBJ_NEW_SMALL_INT(3));
    ql_obj_t out;
    EXPECT_EQ(ql_resume(d, ql_const_none, QL_OBJ_NULL, &out), QL_VM_RETURN_YIELD);
    EXPECT_EQ(small(out), 3);
    // A value other than None goes to send; the resume with None above went to __next__.
    EXPECT_EQ(ql_resume(d, QL_OBJ_NEW_SMALL_INT(4), QL_OBJ_NULL, &out), QL_VM_RETURN_YIELD);
    EXPECT_EQ(out, qobj("sent"));
    EXPECT_EQ(probe(d)->b, QL_OBJ_NEW_SMALL_INT(4));
    ql_obj_t value_error = ql_obj_new_exception(&ql_type_ValueError);
    EXPECT_EQ(ql_resume(d, QL_OBJ_NULL, value_error, &out), QL_VM_RETURN_YIELD);
    EXPECT_EQ(out, qobj("thrown"));
    EXPECT_EQ(probe(d)->b, value_error);
    // GeneratorExit is passed as a class and leads to close instead of throw. The delegate is then
    // finished, hence a normal return and not a yield.
    EXPECT_EQ(ql_resume(d, QL_OBJ_NULL, QL_OBJ_FROM_PTR(&ql_type_GeneratorExit), &out), QL_VM_RETURN_NORMAL);
    EXPECT_EQ(out, qobj("close result"));
    EXPECT_EQ(probe(d)->b, qobj("closed"));
}

TEST_F(ResumeTest, ThrowingIntoADelegateWithoutMethodsGivesTheException) {
    ql_obj_t c = new_probe(&countdown, QL_OBJ_NEW_SMALL_INT(1));
    ql_obj_t out;
    // An instance is used here so that the next check can ask for the very same object back.
    ql_obj_t exit = ql_obj_new_exception(&ql_type_GeneratorExit);
    EXPECT_EQ(ql_resume(c, QL_OBJ_NULL, exit, &out), QL_VM_RETURN_EXCEPTION);
    EXPECT_EQ(out, exit);
    // A StopIteration leaving a delegate would look like its ordinary end, so it must come out as
    // a RuntimeError.
    EXPECT_EQ(ql_resume(c, QL_OBJ_NULL, QL_OBJ_FROM_PTR(&ql_type_StopIteration), &out), QL_VM_RETURN_EXCEPTION);
    EXPECT_EQ(exc_line(out), "RuntimeError: generator raised StopIteration");
    EXPECT_EQ(ql_resume(c, QL_OBJ_NULL, QL_OBJ_FROM_PTR(&ql_type_KeyError), &out), QL_VM_RETURN_EXCEPTION);
    EXPECT_TRUE(ql_obj_is_type(out, &ql_type_KeyError)) << "a thrown class is made an instance";
    // Sending a value to a delegate without send is an AttributeError.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_resume(c, QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NULL, &out); })),
              "AttributeError: 'countdown' object has no attribute 'send'");
}

} // namespace

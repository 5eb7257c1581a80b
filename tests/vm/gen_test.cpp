// Generators: creation, send, throw, close, pend_throw, delegation with yield
// from, and what leaves a generator.
#include <gtest/gtest.h>

#include "py/objexcept.h"
#include "py/objgenerator.h"
#include "tests/vm/vm_helpers.h"

// Builds generator functions directly from emitter calls, then drives the resulting generators
// from outside and checks what every resumption returns or raises. Creating a generator runs none
// of its body, so a test can still store globals that the body reads, as long as this happens
// before the first send. Methods are looked up by name and called as a script would, with the
// result and the exception handed back separately. Bodies that must show which path they took
// store a global, which the test reads afterwards.
class GenTest : public CoreTest {};


// gen.name(args...), with the exception it raised in *exc.
static ql_obj_t gen_call(ql_obj_t gen, const char *name, std::vector<ql_obj_t> args, ql_obj_t *exc) {
    // Stays null if the call raises, and *exc is null if it does not, so a test can tell the two
    // outcomes apart.
    ql_obj_t result = QL_OBJ_NULL;
    *exc = catch_exception([&] {
        // The first two slots are filled by the method lookup and the arguments follow from slot
        // 2, which leaves room for at most four.
        ql_obj_t call[6];
        ql_load_method(gen, q(name), call);
        for (size_t i = 0; i < args.size(); ++i) {
            call[2 + i] = args[i];
        }
        result = ql_call_method_n_kw(args.size(), 0, call);
    });
    return result;
}

// Sending None starts a fresh generator as well as resuming a suspended one.
static ql_obj_t send_none(ql_obj_t gen, ql_obj_t *exc) {
    return gen_call(gen, "send", {ql_const_none}, exc);
}

static void set_global(TestModule &m, const char *name, ql_obj_t value) {
    ql_obj_dict_store(QL_OBJ_FROM_PTR(m.context->module.globals.get()), QL_OBJ_NEW_QSTR(q(name)), value);
}

static ql_obj_t get_global(TestModule &m, const char *name) {
    // A plain lookup adds nothing to the globals; a name that was never stored gives null, which
    // is how a test sees that code did not run.
    ql_map_elem_t *e = ql_map_lookup(&m.context->module.globals->map, QL_OBJ_NEW_QSTR(q(name)), QL_MAP_LOOKUP);
    return e ? e->value : QL_OBJ_NULL;
}

// A generator made from a parameterless generator function with this body.
template <class F>
static ql_obj_t new_gen(TestModule &m, F body, uint16_t num_locals = 0, uint16_t exc_stack = 0) {
    // The generator flag makes the call below return a generator object instead of running the
    // body. exc_stack must allow for the try blocks the body nests.
    scope_t *s = test_scope(q("g"), num_locals, 0, 0, 0, QL_SCOPE_FLAG_GENERATOR, exc_stack);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, body);
    test_module_finish(&m);
    return ql_call_function_n_kw(make_fun(&m, rc), 0, 0, nullptr);
}

static void yield_int(emit_t *e, int v) {
    ql_emit_bc_load_const_small_int(e, v);
    ql_emit_bc_yield(e, 0);
    // On resumption the sent value takes the place of the yielded one on the stack; it is dropped
    // here so that the body goes on with the depth it had before.
    ql_emit_bc_pop_top(e);
}

TEST_F(GenTest, ReturnValueTravelsInStopIteration) {
    for (bool with_value : {true, false}) {
        TestModule m;
        test_module_init(&m);
        ql_obj_t gen = new_gen(m, [&](emit_t *e) {
            yield_int(e, 1);
            if (with_value) {
                ql_emit_bc_load_const_small_int(e, 5);
            } else {
                ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
            }
            ql_emit_bc_return_value(e);
        });
        EXPECT_TRUE(ql_obj_is_type(gen, &ql_type_gen_instance));
        // Only the beginning is compared, since the text goes on with a part that differs from
        // object to object.
        EXPECT_EQ(print_to_string(gen, PRINT_REPR).rfind("<generator object 'g' at ", 0), 0u);
        ql_obj_t exc;
        EXPECT_EQ(send_none(gen, &exc), QL_OBJ_NEW_SMALL_INT(1));
        send_none(gen, &exc);
        ASSERT_TRUE(ql_obj_exception_match(exc, &ql_type_StopIteration)) << exc_summary(exc);
        // Counting the arguments tells a StopIteration without any from one that carries None
        // explicitly, which the value alone might not show.
        size_t n_args = ql_obj_exception_get_native(exc)->args->len;
        if (with_value) {
            EXPECT_EQ(ql_obj_exception_get_value(exc), QL_OBJ_NEW_SMALL_INT(5));
        } else {
            EXPECT_EQ(n_args, 0u) << "a generator returning None raises StopIteration without argument";
        }
        send_none(gen, &exc);
        EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_StopIteration)) << "a finished generator stays finished";
    }
}

// Arguments are checked when the generator is created, so the error comes from the call itself and
// no send is needed to bring it out.
TEST_F(GenTest, WrongArgumentsRaiseAtTheCall) {
    TestModule m;
    test_module_init(&m);
    scope_t *s = test_scope(q("g"), 1, 1, 0, 0, QL_SCOPE_FLAG_GENERATOR, 0, {q("a")});
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [](emit_t *e) {
        ql_emit_bc_load_local(e, 0, 0, 0);
        ql_emit_bc_yield(e, 0);
        ql_emit_bc_return_value(e);
    });
    test_module_finish(&m);
    ql_obj_t fun = make_fun(&m, rc);
    ql_obj_t exc = catch_exception([&] { ql_call_function_n_kw(fun, 0, 0, nullptr); });
    EXPECT_EQ(exc_summary(exc), "TypeError: function takes 1 positional arguments but 0 were given");
}

TEST_F(GenTest, SendingAValueBeforeTheStartIsRefused) {
    TestModule m;
    test_module_init(&m);
    ql_obj_t gen = new_gen(m, [](emit_t *e) {
        yield_int(e, 1);
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_return_value(e);
    });
    ql_obj_t exc;
    // A generator that has not started has no yield waiting to receive the 3. The refusal must
    // leave it untouched, so the next send of None still gets the first value.
    gen_call(gen, "send", {QL_OBJ_NEW_SMALL_INT(3)}, &exc);
    EXPECT_EQ(exc_summary(exc), "TypeError: can't send non-None value to a just-started generator");
    EXPECT_EQ(send_none(gen, &exc), QL_OBJ_NEW_SMALL_INT(1)) << "the generator stays startable";
}

TEST_F(GenTest, SentValueIsTheValueOfTheYield) {
    TestModule m;
    test_module_init(&m);
    ql_obj_t gen = new_gen(m, [](emit_t *e) {
        ql_emit_bc_load_const_small_int(e, 1);
        ql_emit_bc_yield(e, 0);
        // Nothing is popped after the first yield: the sent 5 is still on the stack, 10 is added
        // to it and the second yield hands out 15.
        ql_emit_bc_load_const_small_int(e, 10);
        ql_emit_bc_binary_op(e, QL_BINARY_OP_ADD);
        ql_emit_bc_yield(e, 0);
        ql_emit_bc_return_value(e);
    });
    ql_obj_t exc;
    EXPECT_EQ(send_none(gen, &exc), QL_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(gen_call(gen, "send", {QL_OBJ_NEW_SMALL_INT(5)}, &exc), QL_OBJ_NEW_SMALL_INT(15));
}

TEST_F(GenTest, PendThrowRaisesAtTheNextResumption) {
    TestModule m;
    test_module_init(&m);
    ql_obj_t gen = new_gen(m, [](emit_t *e) {
        yield_int(e, 1);
        yield_int(e, 2);
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_return_value(e);
    });
    ql_obj_t exc;
    EXPECT_EQ(send_none(gen, &exc), QL_OBJ_NEW_SMALL_INT(1));
    ql_obj_t pended = ql_obj_new_exception(&ql_type_ValueError);
    // Nothing was pending, so the answer is None. The second call replaces the ValueError and
    // returns it, and only the OSError is raised when the generator is resumed.
    EXPECT_EQ(gen_call(gen, "pend_throw", {pended}, &exc), ql_const_none);
    ql_obj_t other = ql_obj_new_exception(&ql_type_OSError);
    EXPECT_EQ(gen_call(gen, "pend_throw", {other}, &exc), pended) << "answers what was pending before";
    send_none(gen, &exc);
    EXPECT_EQ(exc, other);
    EXPECT_EQ(traceback_len(exc), 1u) << "raised inside the generator, at its yield";
}

// try: yield 1  except: (return | yield 2)
static ql_obj_t catching_gen(TestModule &m, bool yield_in_handler) {
    // The body waits at a yield inside a try block, so whatever is thrown in lands in the handler.
    // The handler stores the exception as the global caught and then returns it, so it also comes
    // out as the StopIteration value; with yield_in_handler it suspends once more before that.
    return new_gen(
        m,
        [&](emit_t *e) {
            ql_emit_bc_set_source_line(e, 2);
            ql_emit_bc_setup_block(e, 0, BLOCK_EXCEPT);
            yield_int(e, 1);
            // The normal way out of the try block: it drops the block and skips the handler.
            ql_emit_bc_pop_except_jump(e, 1);
            ql_emit_bc_label_assign(e, 0);
            // The handler is entered with the exception on the stack. The emitter arrives here
            // from the code above, which left nothing, so the extra value has to be added to its
            // count.
            ql_emit_bc_adjust_stack_size(e, 1);
            // Storing the global uses up one copy; the other is left for the return.
            ql_emit_bc_dup_top(e);
            ql_emit_bc_store_global(e, q("caught"), 1);
            if (yield_in_handler) {
                yield_int(e, 2);
            }
            ql_emit_bc_return_value(e);
            ql_emit_bc_label_assign(e, 1);
            ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
            ql_emit_bc_return_value(e);
        },
        0, 1);
}

// Closing raises GeneratorExit at the waiting yield. If the handler returns, close swallows the
// resulting end and answers None; if it yields another value, the generator has refused to stop
// and close raises RuntimeError.
TEST_F(GenTest, CloseRunsGeneratorExitThroughTheGenerator) {
    for (bool yield_in_handler : {false, true}) {
        TestModule m;
        test_module_init(&m);
        ql_obj_t gen = catching_gen(m, yield_in_handler);
        ql_obj_t exc;
        EXPECT_EQ(send_none(gen, &exc), QL_OBJ_NEW_SMALL_INT(1));
        ql_obj_t result = gen_call(gen, "close", {}, &exc);
        EXPECT_TRUE(ql_obj_exception_match(get_global(m, "caught"), &ql_type_GeneratorExit));
        if (yield_in_handler) {
            EXPECT_EQ(exc_summary(exc), "RuntimeError: generator ignored GeneratorExit");
        } else {
            EXPECT_EQ(exc, QL_OBJ_NULL) << exc_summary(exc);
            EXPECT_EQ(result, ql_const_none);
        }
    }
}

TEST_F(GenTest, CloseBeforeTheStartRunsNoCode) {
    TestModule m;
    test_module_init(&m);
    ql_obj_t gen = new_gen(m, [](emit_t *e) {
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_TRUE);
        // This global would exist if even the start of the body had been run.
        ql_emit_bc_store_global(e, q("ran"), 1);
        yield_int(e, 1);
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_return_value(e);
    });
    ql_obj_t exc;
    EXPECT_EQ(gen_call(gen, "close", {}, &exc), ql_const_none);
    EXPECT_EQ(exc, QL_OBJ_NULL);
    EXPECT_EQ(get_global(m, "ran"), QL_OBJ_NULL);
    send_none(gen, &exc);
    EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_StopIteration)) << "closed means finished";
}

TEST_F(GenTest, ThrowWithClassAndInstanceUsesTheInstance) {
    TestModule m;
    test_module_init(&m);
    ql_obj_t gen = catching_gen(m, false);
    ql_obj_t exc;
    send_none(gen, &exc);
    ql_obj_t inst = ql_obj_new_exception(&ql_type_ValueError);
    // Both checks below compare identity: a new ValueError made from the class would match the
    // type but fail them.
    gen_call(gen, "throw", {QL_OBJ_FROM_PTR(&ql_type_ValueError), inst}, &exc);
    ASSERT_TRUE(ql_obj_exception_match(exc, &ql_type_StopIteration)) << exc_summary(exc);
    EXPECT_EQ(ql_obj_exception_get_value(exc), inst);
    EXPECT_EQ(get_global(m, "caught"), inst);
}

TEST_F(GenTest, StopIterationLeavingTheGeneratorBecomesRuntimeError) {
    TestModule m;
    test_module_init(&m);
    ql_obj_t gen = new_gen(m, [](emit_t *e) {
        // The name is looked up when the body runs, so the test can store it after creating the
        // generator but must do so before the send. If the exception got out unchanged, the caller
        // would take it for the normal end of the generator.
        ql_emit_bc_load_global(e, q("StopIteration"), 1);
        ql_emit_bc_raise_varargs(e, 1);
    });
    set_global(m, "StopIteration", QL_OBJ_FROM_PTR(&ql_type_StopIteration));
    ql_obj_t exc;
    send_none(gen, &exc);
    EXPECT_EQ(exc_summary(exc), "RuntimeError: generator raised StopIteration");
}

TEST_F(GenTest, ResumingARunningGeneratorIsValueError) {
    TestModule m;
    test_module_init(&m);
    // The body sends to the generator it belongs to, found through the global me, which can be set
    // only once the object exists. The inner send fails while the outer one is still in progress,
    // and as nothing in the body catches the error, it reaches the test.
    ql_obj_t gen = new_gen(m, [](emit_t *e) {
        ql_emit_bc_load_global(e, q("me"), 1);
        ql_emit_bc_load_method(e, q("send"), false);
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_call_method(e, 1, 0, 0);
        ql_emit_bc_yield(e, 0);
        ql_emit_bc_return_value(e);
    });
    set_global(m, "me", gen);
    ql_obj_t exc;
    send_none(gen, &exc);
    EXPECT_EQ(exc_summary(exc), "ValueError: generator already executing");
}

TEST_F(GenTest, YieldInsideForLoopKeepsTheIteratorAcrossSuspensions) {
    TestModule m;
    test_module_init(&m);
    ql_obj_t gen = new_gen(m, [](emit_t *e) {
        for (int i = 1; i <= 3; ++i) {
            ql_emit_bc_load_const_small_int(e, i);
        }
        ql_emit_bc_build(e, 3, 1);
        ql_emit_bc_get_iter(e, true);
        ql_emit_bc_label_assign(e, 0);
        ql_emit_bc_for_iter(e, 1);
        ql_emit_bc_yield(e, 0);
        // The sent value lies on top of the loop's iterator. Left there, it would be taken for the
        // iterator at the next round.
        ql_emit_bc_pop_top(e);
        ql_emit_bc_jump(e, 0);
        ql_emit_bc_label_assign(e, 1);
        ql_emit_bc_for_iter_end(e);
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_return_value(e);
    });
    ql_obj_t exc;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(send_none(gen, &exc), QL_OBJ_NEW_SMALL_INT(i));
    }
    send_none(gen, &exc);
    EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_StopIteration));
}

TEST_F(GenTest, YieldFromPassesValuesThroughAndTakesTheReturnValue) {
    TestModule m;
    test_module_init(&m);
    scope_t *inner = test_scope(q("inner"), 0, 0, 0, 0, QL_SCOPE_FLAG_GENERATOR);
    emit_scope(&m, inner, 0, [](emit_t *e) {
        yield_int(e, 1);
        yield_int(e, 2);
        ql_emit_bc_load_const_str(e, q("done"));
        ql_emit_bc_return_value(e);
    });
    scope_t *outer = test_scope(q("outer"), 0, 0, 0, 0, QL_SCOPE_FLAG_GENERATOR);
    const ql_raw_code_t *rc = emit_scope(&m, outer, 1, [&](emit_t *e) {
        ql_emit_bc_make_function(e, inner, 0, 0);
        ql_emit_bc_call_function(e, 0, 0, 0);
        ql_emit_bc_get_iter(e, false);
        // Delegation expects the iterator with the value to send first above it; None is what
        // starts the inner generator.
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_yield(e, 1);
        // Once the inner generator has finished, its return value replaces the iterator on the
        // stack. Yielding it makes it visible to the test, so the third send gives 'done' after
        // the passed-through 1 and 2. The None sent next becomes the outer return value.
        ql_emit_bc_yield(e, 0);
        ql_emit_bc_return_value(e);
    });
    test_module_finish(&m);
    ql_obj_t gen = ql_call_function_n_kw(make_fun(&m, rc), 0, 0, nullptr);
    ql_obj_t exc;
    EXPECT_EQ(send_none(gen, &exc), QL_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(send_none(gen, &exc), QL_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(print_to_string(send_none(gen, &exc), PRINT_REPR), "'done'");
    send_none(gen, &exc);
    EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_StopIteration));
}

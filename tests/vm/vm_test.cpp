// The interpreter on code built with the emitter: argument binding,
// unwinding through finally and with blocks, exception chaining, the
// pending check, and what malformed code may not do.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "tests/vm/vm_helpers.h"

// Emits small functions opcode by opcode, runs them and compares the result or the exception with
// what Python code of that shape should give. Most tests follow one path: initialise a module,
// emit a scope, finish the module, put needed names into its globals, then call. The emitting
// lambda runs once per pass, and again when sizes have not settled, so it must emit the same
// operations every time and leave other state alone. The malformed-code tests assemble bytes
// directly instead, which takes them past the loader's checks and leaves the interpreter to refuse
// them.
class VmTest : public CoreTest {};


static std::string repr(ql_obj_t o) {
    return print_to_string(o, PRINT_REPR);
}

// Looks only in the module's own dict and answers null for a name that was never stored.
static ql_obj_t global(TestModule &m, const char *name) {
    ql_map_elem_t *e = ql_map_lookup(&m.context->module.globals->map, QL_OBJ_NEW_QSTR(q(name)), QL_MAP_LOOKUP);
    return e ? e->value : QL_OBJ_NULL;
}

// r.append(<value loaded by load>) for the list in local `local`.
template <class F>
static void append_to(emit_t *e, ql_uint_t local, F load) {
    // The method load leaves two words, the method and its object, and the call takes them
    // together with the one argument. Popping the None it returns brings the stack back to its
    // earlier depth, so this can stand inside any block.
    ql_emit_bc_load_local(e, q("r"), local, 0);
    ql_emit_bc_load_method(e, q("append"), false);
    load(e);
    ql_emit_bc_call_method(e, 1, 0, 0);
    ql_emit_bc_pop_top(e);
}

static void load_str(emit_t *e, const char *s) {
    ql_emit_bc_load_const_str(e, q(s));
}

// --- argument binding ---------------------------------------------------------------

struct BindCase {
    const char *what;
    uint16_t n_pos, n_kwonly, n_def, flags;
    std::vector<const char *> params;
    // Counts the positional values only. The args vector holds n_args values followed by 2 * n_kw
    // words for the keywords.
    size_t n_args;
    std::vector<ql_obj_t> args;  // positional, then name/value pairs
    size_t n_kw;
    const char *expected;        // repr of the locals tuple, or the exception text
};

TEST_F(VmTest, ArgumentsBindToParametersOrRaiseTypeError) {
    ql_obj_t one = QL_OBJ_NEW_SMALL_INT(1), five = QL_OBJ_NEW_SMALL_INT(5);
    ql_obj_t kw_b = QL_OBJ_NEW_QSTR(q("b")), kw_z = QL_OBJ_NEW_QSTR(q("z"));
    ql_obj_t kw_x = QL_OBJ_NEW_QSTR(q("x")), kw_y = QL_OBJ_NEW_QSTR(q("y"));
    // The order of the checks shows in the texts: with no arguments at all the count is reported,
    // but with b given by keyword the gap at parameter 0 is. A double star collects unknown names,
    // yet still refuses the same name twice.
    const BindCase cases[] = {
        {"default fills b", 2, 0, 1, 0, {"a", "b"}, 1, {one}, 0, "(1, 2)"},
        {"only b by keyword", 2, 0, 0, 0, {"a", "b"}, 0, {kw_b, five}, 1,
         "TypeError: function missing required positional argument #0"},
        {"nothing given", 2, 0, 0, 0, {"a", "b"}, 0, {}, 0,
         "TypeError: function takes 2 positional arguments but 0 were given"},
        {"too many", 2, 0, 0, 0, {"a", "b"}, 3, {one, one, one}, 0,
         "TypeError: function takes 2 positional arguments but 3 were given"},
        {"keyword-only without keywords", 0, 1, 0, 0, {"k"}, 0, {}, 0,
         "TypeError: function missing keyword-only argument"},
        {"keyword-only given another keyword", 0, 1, 0, 0, {"k"}, 0, {kw_z, one}, 1,
         "TypeError: unexpected keyword argument 'z'"},
        {"no parameters, a keyword", 0, 0, 0, 0, {}, 0, {kw_x, one}, 1, "TypeError: unexpected keyword argument 'x'"},
        {"b twice", 2, 0, 0, 0, {"a", "b"}, 2, {one, one, kw_b, five}, 1,
         "TypeError: function got multiple values for argument 'b'"},
        {"double star takes the keyword", 0, 0, 0, QL_SCOPE_FLAG_VARKEYWORDS, {}, 0, {kw_x, one}, 1,
         "({'x': 1},)"},
        {"double star given a name twice", 0, 0, 0, QL_SCOPE_FLAG_VARKEYWORDS, {}, 0, {kw_y, one, kw_y, five}, 2,
         "TypeError: function got multiple values for argument 'y'"},
        {"star takes the rest", 1, 0, 0, QL_SCOPE_FLAG_VARARGS, {"a"}, 3, {one, five, five}, 0, "(1, (5, 5))"},
    };
    for (const BindCase &c : cases) {
        TestModule m;
        test_module_init(&m);
        std::vector<qstr> params;
        for (const char *p : c.params) {
            params.push_back(q(p));
        }
        // The locals are laid out as positional, keyword-only, star tuple, double-star dict. "star
        // takes the rest" has 1 + 1 = 2 of them: a = 1 and the tuple (5, 5).
        size_t n_locals = c.n_pos + c.n_kwonly + ((c.flags & QL_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                          ((c.flags & QL_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
        scope_t *s = test_scope(q("f"), (uint16_t)n_locals, c.n_pos, c.n_kwonly, c.n_def, c.flags, 0, params);
        const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
            // Every local is pushed in slot order and packed into a tuple, so the expected text
            // shows the whole result of the binding.
            for (size_t i = 0; i < n_locals; ++i) {
                ql_emit_bc_load_local(e, 0, (ql_uint_t)i, 0);
            }
            ql_emit_bc_build(e, n_locals, 0);
            ql_emit_bc_return_value(e);
        });
        test_module_finish(&m);
        ql_obj_t defaults[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
        ql_obj_t two = QL_OBJ_NEW_SMALL_INT(2);
        // The defaults belong to the last parameters: with two positional parameters and one
        // default, the 2 goes to b, and a must still be given.
        if (c.n_def) {
            defaults[0] = ql_obj_new_tuple(1, &two);
        }
        // The pointer has to agree with the prelude, since a function that declares defaults is
        // refused when it gets none.
        ql_obj_t fun = ql_make_function_from_proto_fun(rc, m.context, c.n_def ? defaults : nullptr);
        ql_obj_t result = QL_OBJ_NULL;
        ql_obj_t exc = catch_exception([&] { result = ql_call_function_n_kw(fun, c.n_args, c.n_kw, c.args.data()); });
        EXPECT_EQ(exc != QL_OBJ_NULL ? exc_summary(exc) : repr(result), c.expected) << c.what;
    }
}

TEST_F(VmTest, ParameterThatIsACellIsWrappedAfterBinding) {
    TestModule m;
    test_module_init(&m);
    // Local 0 is listed both as parameter a and as a cell, so the argument is first stored in the
    // slot and then moved into a new cell.
    scope_t *s = test_scope(q("f"), 1, 1, 0, 0, 0, 0, {q("a")}, {0});
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        // The last argument selects the load through the cell. If the cell were made before the
        // binding, the argument would overwrite it and this load would find no cell.
        ql_emit_bc_load_local(e, q("a"), 0, 1);
        ql_emit_bc_return_value(e);
    });
    test_module_finish(&m);
    EXPECT_EQ(run_code(&m, rc, {QL_OBJ_NEW_SMALL_INT(9)}), QL_OBJ_NEW_SMALL_INT(9));
}

// --- unwinding ----------------------------------------------------------------------

TEST_F(VmTest, BreakOutOfTryFinallyInForLoopRunsFinallyAndDropsTheIterator) {
    TestModule m;
    test_module_init(&m);
    scope_t *s = test_scope(q("f"), 2, 0, 0, 0, 0, 1);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        enum { L_TOP, L_END, L_FIN };
        // The last argument chooses the kind of container: 1 makes a list, 0 a tuple.
        ql_emit_bc_build(e, 0, 1);
        ql_emit_bc_store_local(e, q("r"), 0, 0);
        for (int i = 1; i <= 3; ++i) {
            ql_emit_bc_load_const_small_int(e, i);
        }
        ql_emit_bc_build(e, 3, 1);
        // The iterator's state is kept on the value stack, which is why leaving the loop early has
        // to remove it.
        ql_emit_bc_get_iter(e, true);
        ql_emit_bc_label_assign(e, L_TOP);
        ql_emit_bc_for_iter(e, L_END);
        ql_emit_bc_store_local(e, q("x"), 1, 0);
        ql_emit_bc_setup_block(e, L_FIN, BLOCK_FINALLY);
        ql_emit_bc_adjust_stack_size(e, 3);  // room for an unwind's words, as the compiler reserves
        // The flag 0x8000 marks a break out of a for loop, so the iterator is dropped on the way,
        // and 1 is the number of blocks to unwind. The finally body runs first and END_FINALLY
        // then completes the jump to L_END.
        ql_emit_bc_unwind_jump(e, L_END | 0x8000, 1);
        ql_emit_bc_adjust_stack_size(e, -3);
        // Not reached in this run. A finally body entered without an exception expects a None on
        // the stack, and the emitter's depth at the label counts on it.
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_label_assign(e, L_FIN);
        append_to(e, 0, [](emit_t *e) { load_str(e, "finally"); });
        ql_emit_bc_end_finally(e);
        // Taken only when the finally body was entered normally; the pending break goes to L_END
        // instead.
        ql_emit_bc_jump(e, L_TOP);
        ql_emit_bc_label_assign(e, L_END);
        ql_emit_bc_for_iter_end(e);
        append_to(e, 0, [](emit_t *e) { load_str(e, "after"); });
        ql_emit_bc_load_local(e, q("r"), 0, 0);
        ql_emit_bc_return_value(e);
    });
    test_module_finish(&m);
    // The break comes with the first of three items, so "finally" appears once.
    EXPECT_EQ(repr(run_code(&m, rc)), "['finally', 'after']");
}

TEST_F(VmTest, ReturnThroughTwoFinallyBlocksRunsBothInnermostFirst) {
    TestModule m;
    test_module_init(&m);
    scope_t *s = test_scope(q("f"), 1, 0, 0, 0, 0, 2);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        enum { L_OUTER, L_INNER };
        ql_emit_bc_build(e, 0, 1);
        // The list goes into a global as well as the local, because the function returns something
        // else and the test could not reach it otherwise.
        ql_emit_bc_dup_top(e);
        ql_emit_bc_store_global(e, q("r"), 1);
        ql_emit_bc_store_local(e, q("r"), 0, 0);
        ql_emit_bc_setup_block(e, L_OUTER, BLOCK_FINALLY);
        // Each open finally block reserves three words for an unwind, and the matching -3 gives
        // them back before the body of that block is emitted.
        ql_emit_bc_adjust_stack_size(e, 3);
        ql_emit_bc_setup_block(e, L_INNER, BLOCK_FINALLY);
        ql_emit_bc_adjust_stack_size(e, 3);
        load_str(e, "value");
        // The return value has to survive both finally bodies, which push and pop words of their
        // own while the return is pending.
        ql_emit_bc_return_value(e);
        ql_emit_bc_adjust_stack_size(e, -3);
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_label_assign(e, L_INNER);
        append_to(e, 0, [](emit_t *e) { ql_emit_bc_load_const_small_int(e, 1); });
        ql_emit_bc_end_finally(e);
        ql_emit_bc_adjust_stack_size(e, -3);
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_label_assign(e, L_OUTER);
        append_to(e, 0, [](emit_t *e) { ql_emit_bc_load_const_small_int(e, 2); });
        ql_emit_bc_end_finally(e);
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_return_value(e);
    });
    test_module_finish(&m);
    // The value is unchanged by the appends, and the list shows the inner body (1) before the
    // outer one (2).
    EXPECT_EQ(repr(run_code(&m, rc)), "'value'");
    EXPECT_EQ(repr(global(m, "r")), "[1, 2]");
}

TEST_F(VmTest, ReturnInsideFinallyEnteredByAnExceptionDiscardsIt) {
    TestModule m;
    test_module_init(&m);
    scope_t *s = test_scope(q("f"), 0, 0, 0, 0, 0, 1);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        ql_emit_bc_setup_block(e, 0, BLOCK_FINALLY);
        ql_emit_bc_load_global(e, q("ValueError"), 1);
        ql_emit_bc_raise_varargs(e, 1);
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_label_assign(e, 0);
        ql_emit_bc_load_const_small_int(e, 5);
        // This return leaves before END_FINALLY, the operation that would raise the ValueError
        // again, so the exception is dropped.
        ql_emit_bc_return_value(e);
        // Never reached at run time, but it closes the block for the emitter and keeps its stack
        // depth right.
        ql_emit_bc_end_finally(e);
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_return_value(e);
    });
    test_module_finish(&m);
    ql_obj_t v = QL_OBJ_FROM_PTR(&ql_type_ValueError);
    // Names are looked up when the code runs, so it is enough to define the global after emitting
    // and before the call.
    ql_obj_dict_store(QL_OBJ_FROM_PTR(m.context->module.globals.get()), QL_OBJ_NEW_QSTR(q("ValueError")), v);
    ql_obj_t result = QL_OBJ_NULL;
    ql_obj_t exc = catch_exception([&] { result = call_code(&m, rc); });
    ASSERT_EQ(exc, QL_OBJ_NULL) << exc_summary(exc);
    EXPECT_EQ(result, QL_OBJ_NEW_SMALL_INT(5));
}

// try: raise ValueError  except: raise TypeError [from None]
static const ql_raw_code_t *raise_in_handler(TestModule &m, bool from_none) {
    scope_t *s = test_scope(q("f"), 0, 0, 0, 0, 0, 1);
    return emit_scope(&m, s, 0, [&](emit_t *e) {
        ql_emit_bc_setup_block(e, 0, BLOCK_EXCEPT);
        ql_emit_bc_load_global(e, q("ValueError"), 1);
        ql_emit_bc_raise_varargs(e, 1);
        ql_emit_bc_label_assign(e, 0);
        // The handler starts with the caught exception on the stack. The emitter cannot see that
        // push, since no emitted operation makes it, so the depth is raised by hand before the
        // pop.
        ql_emit_bc_adjust_stack_size(e, 1);
        ql_emit_bc_pop_top(e);
        ql_emit_bc_load_global(e, q("TypeError"), 1);
        if (from_none) {
            ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        }
        // With two operands this is the form with "from": the exception lies below and its cause,
        // here None, on top.
        ql_emit_bc_raise_varargs(e, from_none ? 2 : 1);
        ql_emit_bc_label_assign(e, 1);
        // The handler has already raised, so this tail only gives the code a proper end.
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_return_value(e);
    });
}

// Needs the globals made by test_module_init and has to run before the call, since the code finds
// both exception types by global name.
static void define_exceptions(TestModule &m) {
    ql_obj_t g = QL_OBJ_FROM_PTR(m.context->module.globals.get());
    ql_obj_dict_store(g, QL_OBJ_NEW_QSTR(q("ValueError")), QL_OBJ_FROM_PTR(&ql_type_ValueError));
    ql_obj_dict_store(g, QL_OBJ_NEW_QSTR(q("TypeError")), QL_OBJ_FROM_PTR(&ql_type_TypeError));
}

TEST_F(VmTest, ExceptionRaisedInHandlerChainsTheCaughtOne) {
    for (bool from_none : {false, true}) {
        TestModule m;
        test_module_init(&m);
        const ql_raw_code_t *rc = raise_in_handler(m, from_none);
        test_module_finish(&m);
        define_exceptions(m);
        ql_obj_t exc = catch_exception([&] { call_code(&m, rc); });
        ASSERT_TRUE(ql_obj_exception_match(exc, &ql_type_TypeError)) << exc_summary(exc);
        ql_obj_t context = ql_load_attr(exc, QL_QSTR___context__);
        // The context is kept in both rounds: "from None" sets the cause to None but does not
        // erase what was being handled.
        EXPECT_TRUE(ql_obj_exception_match(context, &ql_type_ValueError)) << "context " << repr(context);
        if (from_none) {
            EXPECT_EQ(ql_load_attr(exc, QL_QSTR___cause__), ql_const_none);
        }
    }
}

TEST_F(VmTest, BareRaiseOutsideAHandlerIsRuntimeErrorWithoutItsOwnTracebackEntry) {
    TestModule m;
    test_module_init(&m);
    scope_t *s = test_scope(q("f"), 0, 0);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        ql_emit_bc_set_source_line(e, 2);
        ql_emit_bc_raise_varargs(e, 0);
    });
    test_module_finish(&m);
    ql_obj_t exc = catch_exception([&] { call_code(&m, rc); });
    EXPECT_EQ(exc_summary(exc), "RuntimeError: no active exception to reraise");
    // An ordinary raise adds an entry for its frame, as the next test shows; this one adds none
    // although a source line is set.
    EXPECT_EQ(traceback_len(exc), 0u);
}

TEST_F(VmTest, UncaughtExceptionGetsOneTracebackEntryPerFrame) {
    TestModule m;
    test_module_init(&m);
    scope_t *s = test_scope(q("f"), 0, 0);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        ql_emit_bc_set_source_line(e, 7);
        ql_emit_bc_load_global(e, q("ValueError"), 1);
        ql_emit_bc_raise_varargs(e, 1);
    });
    test_module_finish(&m);
    define_exceptions(m);
    ql_obj_t exc = catch_exception([&] { call_code(&m, rc); });
    // This must stop the test when it fails, because the checks below read three values that exist
    // only if there is an entry.
    ASSERT_EQ(traceback_len(exc), 1u);
    size_t n;
    ql_uint_t *values;
    ql_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(qstr_str(values[0]), std::string("test.py"));
    EXPECT_EQ(values[1], 7u) << "the line of the raise";
    EXPECT_EQ(qstr_str(values[2]), std::string("f"));
}

// --- objects the tests need: a context manager and an iterator -----------------------

struct TestObj {
    // Has to be the first member, because a pointer to the object is also used as a pointer to
    // this header to find the type.
    ql_obj_base_t base;
    ql_obj_t exit_args;   // tuple of the arguments __exit__ got
    ql_obj_t suppress;    // what __exit__ answers
    ql_int_t count;       // items left for the iterator
};

static ql_obj_t cm_enter(ql_obj_t self) {
    return self;
}
static QL_DEFINE_CONST_FUN_OBJ_1(cm_enter_obj, cm_enter);

static ql_obj_t cm_exit(size_t n, const ql_obj_t *args) {
    TestObj *self = ql_obj_to_ptr<TestObj>(args[0]);
    // The function takes exactly four arguments, so leaving out self stores the three that
    // describe the exception.
    self->exit_args = ql_obj_new_tuple(n - 1, args + 1);
    // A true answer tells the with statement to swallow the exception.
    return self->suppress;
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(cm_exit_obj, 4, 4, cm_exit);

// The next item, or StopIteration raised as a class's __next__ would.
static ql_obj_t test_iternext(ql_obj_t self_in) {
    TestObj *self = ql_obj_to_ptr<TestObj>(self_in);
    if (self->count <= 0) {
        ql_raise_StopIteration(QL_OBJ_NULL);
    }
    // Counts down before answering: a count of 3 gives 2, 1, 0, and the next call raises.
    return QL_OBJ_NEW_SMALL_INT(--self->count);
}

static const ql_rom_map_elem_t test_obj_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&cm_enter_obj)},
    {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&cm_exit_obj)},
};
static QL_DEFINE_CONST_DICT(test_obj_locals, test_obj_locals_table);
// With this flag the iter slot takes the next-item function directly, so an instance is its own
// iterator and can serve as a context manager too.
QL_DEFINE_CONST_OBJ_TYPE(test_obj_type, QL_QSTR_object, QL_TYPE_FLAG_ITER_NEXT, iter, test_iternext, locals_dict,
                         &test_obj_locals);

static ql_obj_t new_test_obj(ql_obj_t suppress, ql_int_t count) {
    TestObj *o = ql_obj_malloc<TestObj>(&test_obj_type);
    // None means that __exit__ has not run; a call replaces it with a tuple, and the with test
    // relies on that difference.
    o->exit_args = ql_const_none;
    o->suppress = suppress;
    o->count = count;
    return QL_OBJ_FROM_PTR(o);
}

TEST_F(VmTest, WithExitAnsweringTrueSwallowsTheException) {
    for (bool suppress : {true, false}) {
        TestModule m;
        test_module_init(&m);
        ql_obj_t cm = new_test_obj(ql_obj_new_bool(suppress), 0);
        scope_t *s = test_scope(q("f"), 0, 0, 0, 0, 0, 1);
        const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
            // The manager is embedded as a constant, so the test can read its fields after the
            // call.
            ql_emit_bc_load_const_obj(e, cm);
            ql_emit_bc_setup_block(e, 0, BLOCK_WITH);
            // Drops the value __enter__ answered, as a with statement without "as" does.
            ql_emit_bc_pop_top(e);
            ql_emit_bc_load_global(e, q("ValueError"), 1);
            ql_emit_bc_raise_varargs(e, 1);
            // Label 0 is where the block's handler starts. The cleanup calls __exit__ and, on a
            // true answer, replaces the exception so that END_FINALLY has nothing left to raise.
            ql_emit_bc_with_cleanup(e, 0);
            ql_emit_bc_end_finally(e);
            // Reached only when the exception was swallowed, so a result of 7 proves that
            // execution went on after the block.
            ql_emit_bc_load_const_small_int(e, 7);
            ql_emit_bc_return_value(e);
        });
        test_module_finish(&m);
        define_exceptions(m);
        ql_obj_t result = QL_OBJ_NULL;
        ql_obj_t exc = catch_exception([&] { result = call_code(&m, rc); });
        ql_obj_t args = ql_obj_to_ptr<TestObj>(cm)->exit_args;
        ASSERT_TRUE(ql_obj_is_type(args, &ql_type_tuple)) << "__exit__ was not called";
        ql_obj_tuple_t *t = ql_obj_to_ptr<ql_obj_tuple_t>(args);
        EXPECT_EQ(t->items[0], QL_OBJ_FROM_PTR(&ql_type_ValueError));
        EXPECT_TRUE(ql_obj_exception_match(t->items[1], &ql_type_ValueError));
        // The traceback argument is passed as None, so a manager gets only the type and the
        // exception itself.
        EXPECT_EQ(t->items[2], ql_const_none);
        if (suppress) {
            EXPECT_EQ(exc, QL_OBJ_NULL) << exc_summary(exc);
            EXPECT_EQ(result, QL_OBJ_NEW_SMALL_INT(7));
        } else {
            EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_ValueError));
        }
    }
}

TEST_F(VmTest, StopIterationFromAnIteratorEndsTheLoopSilently) {
    TestModule m;
    test_module_init(&m);
    ql_obj_t it = new_test_obj(ql_const_none, 3);
    scope_t *s = test_scope(q("f"), 1, 0);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        ql_emit_bc_build(e, 0, 1);
        ql_emit_bc_store_local(e, q("r"), 0, 0);
        ql_emit_bc_load_const_obj(e, it);
        ql_emit_bc_get_iter(e, true);
        ql_emit_bc_label_assign(e, 0);
        ql_emit_bc_for_iter(e, 1);
        ql_emit_bc_load_local(e, q("r"), 0, 0);
        ql_emit_bc_load_method(e, q("append"), false);
        // The stack holds item, method, object from the bottom. One rotation moves the top word
        // below the other two, giving object, item, method; the second gives method, object, item,
        // the order the call needs.
        ql_emit_bc_rot_three(e);
        ql_emit_bc_rot_three(e);
        ql_emit_bc_call_method(e, 1, 0, 0);
        ql_emit_bc_pop_top(e);
        ql_emit_bc_jump(e, 0);
        ql_emit_bc_label_assign(e, 1);
        ql_emit_bc_for_iter_end(e);
        ql_emit_bc_load_local(e, q("r"), 0, 0);
        ql_emit_bc_return_value(e);
    });
    test_module_finish(&m);
    // The raised StopIteration ends the loop just as an iterator's normal end would: it does not
    // escape, and the code after the loop still runs.
    EXPECT_EQ(repr(run_code(&m, rc)), "[2, 1, 0]");
}

// --- locals -------------------------------------------------------------------------

TEST_F(VmTest, UnboundLocalsRaiseNameErrorOnLoadAndSecondDelete) {
    for (int variant = 0; variant < 2; ++variant) {
        TestModule m;
        test_module_init(&m);
        scope_t *s = test_scope(q("f"), 1, 0);
        const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
            // Variant 0 loads a local that was never stored. In variant 1 the first delete
            // succeeds and the second raises, so the load below is not reached.
            if (variant == 1) {
                ql_emit_bc_load_const_small_int(e, 1);
                ql_emit_bc_store_local(e, q("a"), 0, 0);
                ql_emit_bc_delete_local(e, q("a"), 0, 0);
                ql_emit_bc_delete_local(e, q("a"), 0, 0);
            }
            ql_emit_bc_load_local(e, q("a"), 0, 0);
            ql_emit_bc_return_value(e);
        });
        test_module_finish(&m);
        ql_obj_t exc = catch_exception([&] { call_code(&m, rc); });
        EXPECT_EQ(exc_summary(exc), "NameError: local variable referenced before assignment") << variant;
    }
}

// --- malformed code -----------------------------------------------------------------

// A code object assembled by hand: prelude for n_state 2 and one handler,
// then the opcodes.
static const ql_raw_code_t *hand_code(const std::vector<uint8_t> &ops) {
    std::vector<uint8_t> blob = {0x0C, 0x02, 0x00};
    blob.insert(blob.end(), ops.begin(), ops.end());
    // The raw code keeps a pointer to the bytes, so they are copied out of the vector, which is
    // gone when this function returns.
    uint8_t *code = m_new<uint8_t>(blob.size());
    memcpy(code, blob.data(), blob.size());
    ql_raw_code_t *rc = ql_emit_glue_new_raw_code();
    // The code is attached as it is, without children and without any check of its opcodes.
    ql_emit_glue_assign_bytecode(rc, code, nullptr, 0);
    return rc;
}

TEST_F(VmTest, ByteThatIsNoOpcodeEndsTheRunEvenInsideATryBlock) {
    TestModule m;
    test_module_init(&m);
    // Nothing was emitted, so the tables hold only the file name; that is enough, since the name
    // index 0 in the hand-made prelude selects it.
    test_module_finish(&m);
    // SETUP_EXCEPT +3; 0x60; handler: POP_TOP, LOAD_CONST_NONE, RETURN_VALUE
    const ql_raw_code_t *rc = hand_code({0x48, 0x01, 0x60, 0x59, 0x51, 0x63});
    ql_obj_t exc = catch_exception([&] { call_code(&m, rc); });
    // The handler would have returned None, leaving no exception here. Getting the error out shows
    // that the try block around the bad byte was not asked to handle it.
    EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_NotImplementedError)) << exc_summary(exc);
}

TEST_F(VmTest, ForgedUnwindCountIsRefusedNotFollowed) {
    TestModule m;
    test_module_init(&m);
    test_module_finish(&m);
    // SETUP_FINALLY to the handler; the handler pushes a small int of its own
    // and ends the finally block, as if an unwind jump were in progress.
    const ql_raw_code_t *rc = hand_code({0x49, 0x01, 0x51, 0x59, 0x81, 0x5D, 0x51, 0x63});
    ql_obj_t exc = catch_exception([&] { call_code(&m, rc); });
    // The handler removes the None and pushes 1, so END_FINALLY sees a count of blocks to unwind
    // without a jump target below it. It has to notice this before using words that are not there.
    EXPECT_EQ(exc_summary(exc), "RuntimeError: malformed bytecode");
}

TEST_F(VmTest, CellAccessToAnEmptySlotIsRefused) {
    TestModule m;
    test_module_init(&m);
    test_module_finish(&m);
    // LOAD_DEREF 0 while local 0 holds nothing, not even a cell.
    const ql_raw_code_t *rc = hand_code({0x25, 0x00, 0x63});
    ql_obj_t exc = catch_exception([&] { call_code(&m, rc); });
    // Not the NameError of an unbound local: there is no cell to look into, so the slot must be
    // tested before it is followed.
    EXPECT_EQ(exc_summary(exc), "RuntimeError: malformed bytecode");
}

TEST_F(VmTest, DefaultsThatDoNotMatchThePreludeAreRefused) {
    TestModule m;
    test_module_init(&m);
    // The prelude declares two defaults for the two parameters.
    scope_t *s = test_scope(q("f"), 2, 2, 0, 2, 0, 0, {q("a"), q("b")});
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        ql_emit_bc_load_local(e, q("b"), 1, 0);
        ql_emit_bc_return_value(e);
    });
    test_module_finish(&m);
    // The mismatch is caught when the function is made, so no function exists whose missing
    // defaults a later call could read.
    ql_obj_t exc = catch_exception([&] { ql_make_function_from_proto_fun(rc, m.context, nullptr); });
    EXPECT_EQ(exc_summary(exc), "RuntimeError: malformed bytecode");
}

// --- the pending check --------------------------------------------------------------

TEST_F(VmTest, EndlessLoopStopsWithKeyboardInterruptFromAnotherThread) {
    TestModule m;
    test_module_init(&m);
    scope_t *s = test_scope(q("f"), 0, 0);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        ql_emit_bc_label_assign(e, 0);
        // The loop jumps to itself without a call or any stack use, so only the check for pending
        // work made while jumping can end it.
        ql_emit_bc_jump(e, 0);
        ql_emit_bc_label_assign(e, 1);
        // Unreachable, but it gives the code a return at its end.
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_return_value(e);
    });
    test_module_finish(&m);
    std::thread interrupter([] {
        // The delay gives the main thread time to enter the loop, so the interrupt normally
        // arrives while the code is running.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ql_sched_keyboard_interrupt();
    });
    ql_obj_t exc = catch_exception([&] { call_code(&m, rc); });
    // Has to happen before the thread object is destroyed, since destroying one that is still
    // joinable ends the program. It is reached in any case, because the exception was caught
    // above.
    interrupter.join();
    EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_KeyboardInterrupt)) << exc_summary(exc);
}

// --- attribute loads on instances -----------------------------------------------------

static ql_obj_t answer_class_value(ql_obj_t self) {
    (void)self;
    return QL_OBJ_NEW_QSTR(qstr_from_str("from the property"));
}
static QL_DEFINE_CONST_FUN_OBJ_1(answer_class_value_obj, answer_class_value);

TEST_F(VmTest, AttributeLoadOnAnInstanceTakesItsOwnMemberBeforeAProperty) {
    TestModule m;
    test_module_init(&m);
    qstr p = q("p");
    ql_obj_t getter = QL_OBJ_FROM_PTR(&answer_class_value_obj);
    ql_obj_t locals = ql_obj_new_dict(1);
    // The property gets a getter only and lives in the class dict, not in the instance.
    ql_obj_dict_store(locals, QL_OBJ_NEW_QSTR(p), ql_call_function_n_kw(QL_OBJ_FROM_PTR(&ql_type_property), 1, 0, &getter));
    ql_obj_t cls = ql_obj_new_type(q("C"), ql_obj_new_tuple(0, nullptr), locals);
    ql_obj_t inst = ql_call_function_n_kw(cls, 0, 0, nullptr);
    // With no member of that name the lookup goes on to the class and calls the getter, which
    // shows that the property works before it is hidden.
    EXPECT_EQ(print_to_string(ql_load_attr(inst, p), PRINT_STR), "from the property");
    // A member of the same name, put there directly (the property has no setter).
    ql_map_elem_t *elem = ql_map_lookup(&ql_obj_to_ptr<ql_obj_instance_t>(inst)->members, QL_OBJ_NEW_QSTR(p),
                                        QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // The lookup added an entry for p or found one, and storing through it goes around attribute
    // assignment, which a property without a setter would refuse.
    elem->value = QL_OBJ_NEW_SMALL_INT(42);
    scope_t *s = test_scope(q("f"), 0, 0);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        ql_emit_bc_load_const_obj(e, inst);
        // The last argument 0 makes this a load. It runs the interpreter's own attribute opcode,
        // where the check above went through the runtime call.
        ql_emit_bc_attr(e, p, 0);
        ql_emit_bc_return_value(e);
    });
    test_module_finish(&m);
    // The instance's member is found first and the getter is not asked; in standard Python a
    // property would win over it.
    EXPECT_EQ(run_code(&m, rc), QL_OBJ_NEW_SMALL_INT(42));
}

// Bytecode functions: the name from the prelude, the globals from the module
// context, defaults, the attributes closures and bound methods forward to
// their function, and calls run in the interpreter.
#include "py/bc.h"
#include "py/bc0.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "tests/ops/ops_fixture.h"

namespace {

// --- bytecode function records ------------------------------------------------------------

// A hand-made blob: signature (n_state 1), size (n_info 1, no cells), the
// info section holding the name's index 1, then one opcode byte.
const uint8_t kBlob[] = {0x00, 0x02, 0x01, 0x00};
// Blobs name things by their index in this table, so the order matters: index 1, stored in kBlob,
// has to be the function's name.
qstr_short_t g_qstr_table[2];
// Functions keep a pointer to their context, so it has to live longer than they do and is not a
// local of the fixture.
ql_module_context_t g_context;

class FunBcTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        g_qstr_table[0] = (qstr_short_t)qs("file.py");
        g_qstr_table[1] = (qstr_short_t)qs("hand_made");
        // The globals dict stays reachable through the state record.
        globals = QL_OBJ_FROM_PTR(&QL_STATE_VM(dict_main));
        // The module record is embedded in the context and not made by a constructor, so its type
        // has to be set by hand.
        g_context.module.base.type = &ql_type_module;
        g_context.module.globals = ql_obj_to_ptr<ql_obj_dict_t>(globals);
        g_context.constants.qstr_table = g_qstr_table;
        g_context.constants.obj_table = nullptr;
    }
    ql_obj_t globals;
};

TEST_F(FunBcTest, NameAndGlobalsComeFromThePreludeAndContext) {
    ql_obj_t globals_here = globals;
    ql_obj_t fun = ql_obj_new_fun_bc(nullptr, kBlob, &g_context, nullptr);
    // The function was created without a name. The index 1 in the blob's info section leads to the
    // second entry of the table.
    EXPECT_EQ(ql_obj_fun_bc_get_name(fun), qs("hand_made"));
    EXPECT_EQ(ql_load_attr(fun, QL_QSTR___name__), qobj("hand_made"));
    EXPECT_EQ(ql_load_attr(fun, qs("__globals__")), globals_here);
    // rfind with position 0 matches at the start only, so the address that follows, which differs
    // between runs, is left out of the comparison.
    EXPECT_EQ(repr(fun).rfind("<function hand_made at ", 0), 0u) << repr(fun);
    // A closure answers its function's attributes.
    ql_obj_t cells[1] = {ql_obj_new_cell(QL_OBJ_NULL)};
    ql_obj_t closure = ql_obj_new_closure(fun, 1, cells);
    EXPECT_EQ(ql_load_attr(closure, QL_QSTR___name__), qobj("hand_made"));
    // Reading the name does not use self, so any object will do as self here, even a cell.
    EXPECT_EQ(ql_load_attr(ql_obj_new_bound_meth(fun, cells[0]), QL_QSTR___name__), qobj("hand_made"));
    EXPECT_EQ(exc_line(catch_exception([&] { ql_store_attr(fun, QL_QSTR___name__, ql_const_none); })),
              "AttributeError: can't set attribute '__name__'");
}

TEST_F(FunBcTest, DefaultsAreCopiedBeforeTheKeywordDefaultsDict) {
    ql_obj_t items[2] = {QL_OBJ_NEW_SMALL_INT(7), QL_OBJ_NEW_SMALL_INT(8)};
    ql_obj_t kw_defaults = ql_obj_new_dict(0);
    // The pair holds the tuple of positional defaults and the dict of keyword defaults.
    ql_obj_t def_args[2] = {ql_obj_new_tuple(2, items), kw_defaults};
    ql_obj_fun_bc_t *fun = ql_obj_to_ptr<ql_obj_fun_bc_t>(ql_obj_new_fun_bc(def_args, kBlob, &g_context, nullptr));
    // The tuple's items are copied into the function's own array, not the tuple itself: 7 and 8
    // take places 0 and 1, and the dict follows at place 2.
    EXPECT_EQ(fun->extra_args[0], items[0]);
    EXPECT_EQ(fun->extra_args[1], items[1]);
    EXPECT_EQ(fun->extra_args[2], kw_defaults);
    // The array sits at the end of the function record, so the block has to hold the record and
    // three more words. A smaller block would put the dict outside it.
    EXPECT_GE(gc_nbytes(fun), sizeof(ql_obj_fun_bc_t) + 3 * sizeof(ql_obj_t));
}

// --- calls that run in the interpreter --------------------------------------------------

ql_obj_t current_globals() {
    // This reads the globals in force at the moment of the call. Called straight from a test it
    // gives the caller's dict; called from bytecode it gives the dict the function runs in.
    return QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_globals).get());
}
QL_DEFINE_CONST_FUN_OBJ_0(current_globals_obj, current_globals);

// def probe(): return current_globals()  -- one stack word.
const uint8_t kProbeGlobals[] = {0x00, 0x02, 0x01, QL_BC_LOAD_GLOBAL, 0x02, QL_BC_CALL_FUNCTION, 0x00,
                                 QL_BC_RETURN_VALUE};
// def sub(a, b=5): return a - b  -- two locals, two stack words.
const uint8_t kSub[] = {0x9a, 0x01, 0x06, 0x01, 0x03, 0x04, QL_BC_LOAD_FAST_MULTI + 0, QL_BC_LOAD_FAST_MULTI + 1,
                        QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_SUBTRACT, QL_BC_RETURN_VALUE};
// def divide(): return 1 // 0
const uint8_t kDivide[] = {0x08, 0x02, 0x01,
                           QL_BC_LOAD_CONST_SMALL_INT_MULTI + QL_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS + 1,
                           QL_BC_LOAD_CONST_SMALL_INT_MULTI + QL_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS,
                           QL_BC_BINARY_OP_MULTI + QL_BINARY_OP_FLOOR_DIVIDE, QL_BC_RETURN_VALUE};
// A prelude asking for 65536 state words, more than a frame records.
const uint8_t kHugeFrame[] = {0xf8, 0xb0, 0xb0, 0xb0, 0xb0, 0xb0, 0x30, 0x02, 0x01, QL_BC_RETURN_VALUE};

// The blobs above refer to these entries by index: 1 is the name of the functions, 2 is the global
// that kProbeGlobals loads, and 3 and 4 are the parameters of kSub. Changing the order would
// change what the bytecode means.
qstr_short_t g_call_qstrs[5];
ql_module_context_t g_call_context;

class FunBcCallTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        g_call_qstrs[0] = (qstr_short_t)qs("calls.py");
        g_call_qstrs[1] = (qstr_short_t)qs("f");
        g_call_qstrs[2] = (qstr_short_t)qs("probe");
        g_call_qstrs[3] = (qstr_short_t)qs("a");
        g_call_qstrs[4] = (qstr_short_t)qs("b");
        // The function's own globals, kept reachable through the state's
        // loaded-modules dict.
        ql_obj_t globals = ql_obj_new_dict(0);
        // The load of probe in kProbeGlobals is answered from this dict, so a function that ran in
        // other globals would not get it from here.
        ql_obj_dict_store(globals, qobj("probe"), QL_OBJ_FROM_PTR(&current_globals_obj));
        ql_obj_dict_store(QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_loaded_modules_dict)), qobj("fun_globals"), globals);
        g_call_context.module.base.type = &ql_type_module;
        g_call_context.module.globals = ql_obj_to_ptr<ql_obj_dict_t>(globals);
        g_call_context.constants.qstr_table = g_call_qstrs;
        // The blobs load names, locals and small ints but no constant objects, so no object table
        // is needed.
        g_call_context.constants.obj_table = nullptr;
    }
    ql_obj_t fun_globals() { return QL_OBJ_FROM_PTR(g_call_context.module.globals.get()); }
};

TEST_F(FunBcCallTest, FunctionRunsInItsModulesGlobalsAndRestoresTheCallers) {
    ql_obj_t caller_globals = current_globals();
    ql_obj_t fun = ql_obj_new_fun_bc(nullptr, kProbeGlobals, &g_call_context, nullptr);
    // The result is the dict seen from inside the call. The switch to the function's globals must
    // come before its first instruction, since that one already loads a global.
    EXPECT_EQ(ql_call_function_0(fun), fun_globals());
    // The caller's dict has to be back in force after the return, or the rest of the caller would
    // look up its names in the wrong module.
    EXPECT_EQ(current_globals(), caller_globals);
    EXPECT_EQ(ql_pystack_usage(), 0u);
}

TEST_F(FunBcCallTest, ArgumentsBindWithDefaultsAndKeywords) {
    ql_obj_t items[1] = {QL_OBJ_NEW_SMALL_INT(5)};
    // The null means that there are no keyword defaults. The one positional default belongs to the
    // last parameter, b.
    ql_obj_t def_args[2] = {ql_obj_new_tuple(1, items), QL_OBJ_NULL};
    ql_obj_t fun = ql_obj_new_fun_bc(def_args, kSub, &g_call_context, nullptr);
    ql_obj_t args[3] = {QL_OBJ_NEW_SMALL_INT(10), qobj("b"), QL_OBJ_NEW_SMALL_INT(1)};
    // b is missing and takes its default: 10 - 5 is 5. Below, b comes by position, 10 - 3, and
    // then by name, 10 - 1.
    EXPECT_EQ(small(ql_call_function_1(fun, QL_OBJ_NEW_SMALL_INT(10))), 5);
    EXPECT_EQ(small(ql_call_function_2(fun, QL_OBJ_NEW_SMALL_INT(10), QL_OBJ_NEW_SMALL_INT(3))), 7);
    EXPECT_EQ(small(ql_call_function_n_kw(fun, 1, 1, args)), 9);
    // Since b has a default, only a is required, which is why the message speaks of one argument.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_call_function_0(fun); })),
              "TypeError: function takes 1 positional arguments but 0 were given");
    // The failed call counts here too: an error in binding the arguments must not leave its frame
    // behind.
    EXPECT_EQ(ql_pystack_usage(), 0u);
    // Through a bound method, self is the first argument.
    EXPECT_EQ(small(ql_call_function_0(ql_obj_new_bound_meth(fun, QL_OBJ_NEW_SMALL_INT(8)))), 3);
}

TEST_F(FunBcCallTest, ExceptionLeavesTheCallersGlobalsAndNoFrame) {
    ql_obj_t caller_globals = current_globals();
    ql_obj_t fun = ql_obj_new_fun_bc(nullptr, kDivide, &g_call_context, nullptr);
    ql_obj_t exc = catch_exception([&] { ql_call_function_0(fun); });
    EXPECT_TRUE(ql_obj_is_type(exc, &ql_type_ZeroDivisionError)) << exc_line(exc);
    // The division raises in the middle of the function, so it does not reach its return. Globals
    // and frame have to be put back on the way out of an exception as well.
    EXPECT_EQ(current_globals(), caller_globals);
    EXPECT_EQ(ql_pystack_usage(), 0u);
}

TEST_F(FunBcCallTest, FrameLargerThanItsSizeFieldIsRefused) {
    // Creating the function succeeds; the size of the frame matters only when the function is
    // called.
    ql_obj_t fun = ql_obj_new_fun_bc(nullptr, kHugeFrame, &g_call_context, nullptr);
    // The call has to refuse a count it cannot record. Cutting the count down to fit would give a
    // frame that is too small for the state it describes.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_call_function_0(fun); })), "RuntimeError: pystack exhausted");
    EXPECT_EQ(ql_pystack_usage(), 0u);
}

} // namespace

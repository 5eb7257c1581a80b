// Bytecode function records: the name from the prelude, the globals from the
// module context, defaults, and the attributes closures and bound methods
// forward to their function.
#include "py/bc.h"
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
qstr_short_t g_qstr_table[2];
ql_module_context_t g_context;

class FunBcTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        g_qstr_table[0] = (qstr_short_t)qs("file.py");
        g_qstr_table[1] = (qstr_short_t)qs("hand_made");
        // The globals dict stays reachable through the state record.
        globals = QL_OBJ_FROM_PTR(&QL_STATE_VM(dict_main));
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
    EXPECT_EQ(ql_obj_fun_bc_get_name(fun), qs("hand_made"));
    EXPECT_EQ(ql_load_attr(fun, QL_QSTR___name__), qobj("hand_made"));
    EXPECT_EQ(ql_load_attr(fun, qs("__globals__")), globals_here);
    EXPECT_EQ(repr(fun).rfind("<function hand_made at ", 0), 0u) << repr(fun);
    // A closure answers its function's attributes.
    ql_obj_t cells[1] = {ql_obj_new_cell(QL_OBJ_NULL)};
    ql_obj_t closure = ql_obj_new_closure(fun, 1, cells);
    EXPECT_EQ(ql_load_attr(closure, QL_QSTR___name__), qobj("hand_made"));
    EXPECT_EQ(ql_load_attr(ql_obj_new_bound_meth(fun, cells[0]), QL_QSTR___name__), qobj("hand_made"));
    EXPECT_EQ(exc_line(catch_exception([&] { ql_store_attr(fun, QL_QSTR___name__, ql_const_none); })),
              "AttributeError: can't set attribute '__name__'");
}

TEST_F(FunBcTest, DefaultsAreCopiedBeforeTheKeywordDefaultsDict) {
    ql_obj_t items[2] = {QL_OBJ_NEW_SMALL_INT(7), QL_OBJ_NEW_SMALL_INT(8)};
    ql_obj_t kw_defaults = ql_obj_new_dict(0);
    ql_obj_t def_args[2] = {ql_obj_new_tuple(2, items), kw_defaults};
    ql_obj_fun_bc_t *fun = ql_obj_to_ptr<ql_obj_fun_bc_t>(ql_obj_new_fun_bc(def_args, kBlob, &g_context, nullptr));
    EXPECT_EQ(fun->extra_args[0], items[0]);
    EXPECT_EQ(fun->extra_args[1], items[1]);
    EXPECT_EQ(fun->extra_args[2], kw_defaults);
    EXPECT_GE(gc_nbytes(fun), sizeof(ql_obj_fun_bc_t) + 3 * sizeof(ql_obj_t));
}

} // namespace

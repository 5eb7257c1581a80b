// The interpreter state after start-up, and name lookup.
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "tests/runtime/runtime_helpers.h"

class State : public CoreTest {};

TEST_F(State, StartUpValues) {
    EXPECT_EQ(repr(ql_obj_dict_get(QL_OBJ_FROM_PTR(&QL_STATE_VM(dict_main)), QL_OBJ_NEW_QSTR(QL_QSTR___name__))),
              "'__main__'");
    EXPECT_EQ(repr(QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH]), "['']");
    EXPECT_EQ(repr(QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_sys_argv_obj))), "[]");
    EXPECT_EQ(QL_STATE_THREAD(ql_pending_exception), QL_OBJ_NULL);
    // At module level globals and locals are one dict, so a name stored through either is seen
    // through both.
    EXPECT_EQ(QL_STATE_THREAD(dict_globals).get(), &QL_STATE_VM(dict_main));
    EXPECT_EQ(QL_STATE_THREAD(dict_locals).get(), &QL_STATE_VM(dict_main));
    // No override dict exists until something is stored into builtins, so code that reads it must
    // allow for null.
    EXPECT_EQ(QL_STATE_VM(ql_module_builtins_override_dict).get(), nullptr);
    // This exception and the reload one below are objects held in the interpreter state itself,
    // with their types already set at start-up.
    EXPECT_EQ(exc_type(QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception))), "KeyboardInterrupt");
    EXPECT_EQ(exc_type(QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception))), "ReloadException");
    EXPECT_EQ(ql_obj_dict_len(QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_loaded_modules_dict))), 0u);
}

TEST_F(State, NamesLoadFromLocalsThenGlobalsThenBuiltinOverrides) {
    qstr name = q("answer");
    EXPECT_EQ(raised([&] { ql_load_name(name); }), "NameError: name 'answer' isn't defined");
    // An override dict as a store into builtins makes it.
    ql_obj_t builtins_override = ql_obj_new_dict(1);
    QL_STATE_VM(ql_module_builtins_override_dict) = ql_obj_to_ptr<ql_obj_dict_t>(builtins_override);
    ql_obj_dict_store(builtins_override, QL_OBJ_NEW_QSTR(name), small(1));
    // Neither locals nor globals hold the name yet, so the lookup reaches its last stop, the
    // override dict.
    EXPECT_EQ(ql_load_name(name), small(1));
    ql_store_global(name, small(2));
    EXPECT_EQ(ql_load_global(name), small(2)) << "a module global wins over the overrides";
    // A function's locals differ from its globals.
    ql_obj_t locals = ql_obj_new_dict(1);
    // From here on the three dicts are distinct and each will hold its own value: 3 in locals, 2
    // in globals and 1 in the overrides.
    QL_STATE_THREAD(dict_locals) = ql_obj_to_ptr<ql_obj_dict_t>(locals);
    EXPECT_EQ(ql_load_name(name), small(2));
    ql_store_name(name, small(3));
    EXPECT_EQ(ql_load_name(name), small(3));
    EXPECT_EQ(ql_load_global(name), small(2));
    // Only the locals entry goes, which uncovers the global 2 again.
    ql_delete_name(name);
    EXPECT_EQ(ql_load_name(name), small(2));
    // A second delete does not fall back to the globals the way a load does: it raises, and the
    // global stays.
    ql_obj_t exc = catch_exception([&] { ql_delete_name(name); });
    EXPECT_EQ(repr(exc), "KeyError('answer',)");
    // Locals are put back to the main dict before the global is deleted. Removing the 2 then
    // leaves just the override, 1.
    QL_STATE_THREAD(dict_locals) = &QL_STATE_VM(dict_main);
    ql_delete_global(name);
    EXPECT_EQ(ql_load_global(name), small(1));
}

TEST_F(State, BuildClassComesFromTheOverrides) {
    ql_obj_t builtins_override = ql_obj_new_dict(1);
    QL_STATE_VM(ql_module_builtins_override_dict) = ql_obj_to_ptr<ql_obj_dict_t>(builtins_override);
    // A plain number serves as well as a function, since the lookup only answers what the dict
    // holds and does not call it.
    ql_obj_dict_store(builtins_override, QL_OBJ_NEW_QSTR(QL_QSTR___build_class__), small(7));
    EXPECT_EQ(ql_load_build_class(), small(7));
}

TEST_F(State, JumpCallbackRestoresGlobalsAndLocals) {
    ql_obj_t other = ql_obj_new_dict(1);
    ql_obj_t exc = catch_exception([&] {
        nlr_jump_callback_node_globals_locals_t ctx;
        // The current dicts must be saved before the swap below, because the callback restores
        // whatever this record holds.
        ctx.globals = QL_STATE_THREAD(dict_globals);
        ctx.locals = QL_STATE_THREAD(dict_locals);
        QL_STATE_THREAD(dict_globals) = ql_obj_to_ptr<ql_obj_dict_t>(other);
        QL_STATE_THREAD(dict_locals) = ql_obj_to_ptr<ql_obj_dict_t>(other);
        // The callback node lives in this frame, which is still active when the raise runs it.
        // Nothing between the swap and this push can raise.
        nlr_push_jump_callback(&ctx.callback, ql_globals_locals_set_from_nlr_jump_callback);
        // The raise runs the callback first, which restores both dicts, and then carries on to the
        // catch outside, so the ValueError still arrives.
        ql_raise_msg(&ql_type_ValueError, nullptr);
    });
    EXPECT_EQ(exc_type(exc), "ValueError");
    EXPECT_EQ(QL_STATE_THREAD(dict_globals).get(), &QL_STATE_VM(dict_main));
    EXPECT_EQ(QL_STATE_THREAD(dict_locals).get(), &QL_STATE_VM(dict_main));
}

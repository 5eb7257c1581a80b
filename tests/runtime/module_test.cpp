// Modules, the built-in module tables and the sys module.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objfun.h"
#include "tests/runtime/runtime_helpers.h"

class Modules : public CoreTest {};

static ql_obj_t sys_module() {
    return ql_module_get_builtin(QL_QSTR_sys, false);
}

static ql_obj_t attr(ql_obj_t obj, const char *name) {
    return ql_load_attr(obj, q(name));
}

TEST_F(Modules, RunTimeModulesAreRegisteredOnce) {
    ql_obj_t mod = ql_obj_new_module(q("mymod"));
    // Asking for a name already registered hands back the first object, so one module is shared by
    // all who make it by that name.
    EXPECT_EQ(ql_obj_new_module(q("mymod")), mod);
    EXPECT_EQ(repr(mod), "<module 'mymod'>");
    ql_store_attr(mod, QL_QSTR___file__, str("/lib/mymod.py"));
    EXPECT_EQ(repr(mod), "<module 'mymod' from '/lib/mymod.py'>");
    // Stores and deletes through this dict act on the module's own names, which the checks below
    // use to add x and to strip the naming entries.
    ql_obj_t dict = attr(mod, "__dict__");
    ql_obj_dict_store(dict, QL_OBJ_NEW_QSTR(q("x")), small(5));
    EXPECT_EQ(attr(mod, "x"), small(5)) << "__dict__ is the globals dict itself";
    // repr reads both entries at the time of the call. With __name__ gone the name prints as
    // empty, and with __file__ gone the "from" part disappears.
    ql_obj_dict_delete(dict, QL_OBJ_NEW_QSTR(QL_QSTR___name__));
    ql_obj_dict_delete(dict, QL_OBJ_NEW_QSTR(QL_QSTR___file__));
    EXPECT_EQ(repr(mod), "<module ''>");
    // Storing null means delete. Deleting a name the module does not hold raises the dict's
    // KeyError, not the AttributeError a failed load gives.
    EXPECT_EQ(repr(catch_exception([&] { ql_store_attr(mod, q("nothing"), QL_OBJ_NULL); })), "KeyError('nothing',)");
}

// A module __getattr__ answers missing names, but never for itself.
static ql_obj_t module_getattr(ql_obj_t name) {
    // Echoing the name lets the test see that the hook was given the very name that was looked up.
    return name;
}
static QL_DEFINE_CONST_FUN_OBJ_1(module_getattr_obj, module_getattr);

TEST_F(Modules, GetattrAnswersMissingNames) {
    ql_obj_t mod = ql_obj_new_module(q("lazy"));
    ql_store_attr(mod, QL_QSTR___getattr__, QL_OBJ_FROM_PTR(&module_getattr_obj));
    EXPECT_EQ(str_of(attr(mod, "anything")), "anything");
    // This name is held by the module, so the function object itself comes back. Had the hook
    // answered, the result would be the string '__getattr__'.
    EXPECT_EQ(attr(mod, "__getattr__"), QL_OBJ_FROM_PTR(&module_getattr_obj));
    ql_obj_t plain = ql_obj_new_module(q("plain"));
    // Without a stored hook the search for __getattr__ must end in an error, not turn into another
    // search for a hook.
    EXPECT_EQ(exc_type(catch_exception([&] { attr(plain, "__getattr__"); })), "AttributeError");
}

TEST_F(Modules, BuiltinTablesKeepTheirOrderAndUsysIsSys) {
    ql_obj_t sys = sys_module();
    ASSERT_NE(sys, QL_OBJ_NULL);
    // Both names must lead to one object, or a value stored through one would be missing through
    // the other.
    EXPECT_EQ(ql_module_get_builtin(q("usys"), false), sys);
    EXPECT_EQ(ql_module_get_builtin(QL_QSTR_sys, true), QL_OBJ_NULL) << "sys is no extensible module";
    EXPECT_EQ(ql_module_get_builtin(q("nosuchmodule"), false), QL_OBJ_NULL);
    EXPECT_EQ(repr(sys), "<module 'sys'>");
    // The linked modules appear in the table's order: sys before __main__.
    ql_map_t *table = &ql_builtin_module_map;
    // The loop below relies on these flags: positions mean something only in an ordered table, and
    // comparing keys as plain words works only when they are all qstrs.
    EXPECT_TRUE(table->is_fixed && table->is_ordered && table->all_keys_are_qstrs);
    // -1 stands for not found. A missing __main__ leaves main_pos at -1, which fails the
    // greater-than check too, so only sys_pos needs a check of its own.
    int sys_pos = -1, main_pos = -1;
    for (size_t i = 0; i < table->used; i++) {
        if (table->table[i].key == QL_OBJ_NEW_QSTR(QL_QSTR_sys)) {
            sys_pos = (int)i;
        }
        if (table->table[i].key == QL_OBJ_NEW_QSTR(QL_QSTR___main__)) {
            main_pos = (int)i;
        }
    }
    ASSERT_GE(sys_pos, 0);
    EXPECT_GT(main_pos, sys_pos);
    ql_obj_t main_mod = ql_module_get_builtin(QL_QSTR___main__, false);
    // The value goes in as a module attribute and is read back as a global, which works only if
    // both use the same dict.
    ql_store_attr(main_mod, q("g"), small(4));
    EXPECT_EQ(ql_load_global(q("g")), small(4)) << "__main__ runs in the main globals";
}

TEST_F(Modules, SysValues) {
    ql_obj_t sys = sys_module();
    EXPECT_EQ(str_of(attr(sys, "version")), "3.4.0; Brasswick 11.0.0-alpha.3 on 2026-11-12");
    EXPECT_EQ(repr(attr(sys, "version_info")), "(3, 4, 0)");
    EXPECT_EQ(str_of(attr(sys, "platform")), "Zephyr");
    EXPECT_EQ(str_of(attr(sys, "byteorder")), "little");
    ql_obj_t impl = attr(sys, "implementation");
    EXPECT_EQ(repr(impl), "(name='brasswick', version=(11, 0, 0, ''), "
                          "_machine='Native simulator - native_sim with native (Zephyr)', _qly=774)");
    EXPECT_EQ(attr(impl, "_qly"), small(774));
    // The fields can be read by position as well as by name; index 0 is the name field.
    EXPECT_EQ(str_of(ql_obj_subscr(impl, small(0), QL_OBJ_SENTINEL)), "brasswick");
    // Attribute lookup here answers the named fields only, so a method of ordinary tuples such as
    // count is not found.
    EXPECT_EQ(exc_type(catch_exception([&] { attr(impl, "count"); })), "AttributeError");
    ql_obj_t maxsize = attr(sys, "maxsize");
    EXPECT_FALSE(ql_obj_is_small_int(maxsize)) << "maxsize is a long int";
    EXPECT_EQ(repr(maxsize), "2147483647");
    // The sum passes the largest signed 32-bit value, so it must grow into 2147483648 and not wrap
    // round to a negative number.
    EXPECT_EQ(repr(ql_binary_op(QL_BINARY_OP_ADD, maxsize, small(1))), "2147483648");
    EXPECT_EQ(repr(ql_binary_op(QL_BINARY_OP_SUBTRACT, maxsize, small(1))), "2147483646");
    // Identity is checked here, not equality: the attribute must be the interpreter's own dict, so
    // that changes made by scripts reach the runtime. The argv check below does the same for its
    // list.
    EXPECT_EQ(attr(sys, "modules"), QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_loaded_modules_dict)));
    EXPECT_EQ(attr(sys, "argv"), QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_sys_argv_obj)));
}

TEST_F(Modules, SysPathIsTheOnlyMutableAttribute) {
    ql_obj_t sys = sys_module();
    EXPECT_EQ(repr(attr(sys, "path")), "['']");
    ql_obj_t new_path = new_list({str("/lib")});
    ql_store_attr(sys, QL_QSTR_path, new_path);
    // The store lands in the slot of the interpreter state kept for path, and the attribute load
    // reads that same slot.
    EXPECT_EQ(QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH], new_path);
    EXPECT_EQ(attr(sys, "path"), new_path);
    EXPECT_EQ(exc_type(catch_exception([&] { ql_store_attr(sys, q("version"), small(1)); })), "AttributeError");
}

TEST_F(Modules, SysExit) {
    ql_obj_t exit_fn = attr(sys_module(), "exit");
    EXPECT_EQ(repr(catch_exception([&] { call(exit_fn, {}); })), "SystemExit()");
    EXPECT_EQ(repr(catch_exception([&] { call(exit_fn, {small(3)}); })), "SystemExit(3,)");
    // An explicit None is kept as an argument, so it can be told from a call with no arguments,
    // which gives SystemExit().
    EXPECT_EQ(repr(catch_exception([&] { call(exit_fn, {ql_const_none}); })), "SystemExit(None,)");
}

TEST_F(Modules, StoresIntoBuiltinsGoToTheOverrideDict) {
    ql_obj_t builtins = ql_module_get_builtin(QL_QSTR_builtins, false);
    // The lookup answers null for a module left out of the build, and there is then nothing to
    // store into.
    if (builtins == QL_OBJ_NULL) {
        GTEST_SKIP() << "the builtins module is not linked into this program";
    }
    ql_store_attr(builtins, q("extra"), small(9));
    // The override dict is null after start-up and is made by the first store. The test stops here
    // if it is still null.
    ASSERT_NE(QL_STATE_VM(ql_module_builtins_override_dict).get(), nullptr);
    // The main globals hold no "extra", so the lookup falls through to the overrides and finds 9.
    EXPECT_EQ(ql_load_global(q("extra")), small(9));
}

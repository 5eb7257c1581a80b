// The import operations (through a replaced __import__) and the raise family.
#include <cstring>
#include <string>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "tests/ops/ops_fixture.h"

namespace {


// A module-like object: its attr slot answers value, method (with self),
// __name__ (word c), __path__ when word b is set, and __dict__ (word a).
void module_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    // The slot answers only when dest[0] arrives null. Any other request returns with dest
    // untouched.
    if (dest[0] != QL_OBJ_NULL) {
        return;
    }
    Probe *p = probe(self);
    if (attr == qs("value")) {
        dest[0] = QL_OBJ_NEW_SMALL_INT(1);
    } else if (attr == qs("method")) {
        // Filling both words hands back a function together with its self, which ql_import_from
        // has to join into a bound method.
        dest[0] = QL_OBJ_FROM_PTR(&answer_self_obj);
        dest[1] = self;
    } else if (attr == QL_QSTR___name__) {
        dest[0] = p->c;
    } else if (attr == QL_QSTR___path__ && p->b != QL_OBJ_NULL) {
        // When word b is null, dest stays null and the attribute counts as missing. That is what
        // makes a probe a plain module instead of a package.
        dest[0] = p->b;
    } else if (attr == QL_QSTR___dict__ && p->a != QL_OBJ_NULL) {
        dest[0] = p->a;
    }
}

// Every test starts with a new override dict whose __import__ is the recording function, so an
// import shows up in g_recorded instead of loading anything. The base set-up runs first, before
// the dict is allocated and the VM state is written.
class ImportTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        module_type.make("fake_module", QL_TYPE_FLAG_NONE, {{QL_SLOT_attr, (const void *)module_attr}});
        ql_obj_t overrides = ql_obj_new_dict(1);
        ql_obj_dict_store(overrides, QL_OBJ_NEW_QSTR(QL_QSTR___import__), QL_OBJ_FROM_PTR(&record_call_obj));
        QL_STATE_VM(ql_module_builtins_override_dict) = ql_obj_to_ptr<ql_obj_dict_t>(overrides);
    }
    // A null dict or path switches off __dict__ or __path__ in module_attr, while the name is
    // always answered.
    ql_obj_t module(ql_obj_t dict, ql_obj_t path = QL_OBJ_NULL, const char *name = "pkg") {
        return new_probe(&module_type, dict, path, qobj(name));
    }
    static NativeType module_type;
};
NativeType ImportTest::module_type;

TEST_F(ImportTest, ReplacedImportReceivesNameGlobalsNoneFromlistAndLevel) {
    // The operation takes name, fromlist and level; the hook gets five arguments, with the current
    // globals and None placed between the name and the fromlist.
    ql_import_name(qs("mod"), ql_const_true, QL_OBJ_NEW_SMALL_INT(2));
    ASSERT_EQ(g_recorded.args.size(), 5u);
    EXPECT_EQ(g_recorded.args[0], qobj("mod"));
    EXPECT_EQ(g_recorded.args[1], QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_globals).get()));
    EXPECT_EQ(g_recorded.args[2], ql_const_none);
    EXPECT_EQ(g_recorded.args[3], ql_const_true);
    EXPECT_EQ(g_recorded.args[4], QL_OBJ_NEW_SMALL_INT(2));
}

TEST_F(ImportTest, ImportFromAnswersValuesAndBoundMethods) {
    ql_obj_t m = module(QL_OBJ_NULL);
    EXPECT_EQ(small(ql_import_from(m, qs("value"))), 1);
    ql_obj_t method = ql_import_from(m, qs("method"));
    ASSERT_TRUE(ql_obj_is_type(method, &ql_type_bound_meth));
    // answer_self_obj returns its self, so getting m back shows that the method was bound to this
    // module.
    EXPECT_EQ(ql_call_function_0(method), m);
    // Names found as attributes must not start an import.
    EXPECT_EQ(g_recorded.calls, 0);
}

TEST_F(ImportTest, MissingNameOfAPlainModuleIsImportError) {
    ql_obj_t m = module(QL_OBJ_NULL);
    EXPECT_EQ(exc_line(catch_exception([&] { ql_import_from(m, qs("sub")); })), "ImportError: can't import name sub");
}

TEST_F(ImportTest, MissingNameOfAPackageImportsTheSubmodule) {
    // The name has to be given along with the path, because the submodule's full name is built
    // from __name__: "pkg", a dot and "sub".
    ql_obj_t m = module(QL_OBJ_NULL, qobj("/lib/pkg"), "pkg");
    ql_import_from(m, qs("sub"));
    ASSERT_EQ(g_recorded.args.size(), 5u);
    EXPECT_EQ(g_recorded.args[0], qobj("pkg.sub"));
    EXPECT_EQ(g_recorded.args[3], ql_const_true);
    EXPECT_EQ(g_recorded.args[4], QL_OBJ_NEW_SMALL_INT(0));
    // Nothing may be left on the pystack once the dotted name has been built and used.
    EXPECT_EQ(ql_pystack_usage(), 0u);
}

TEST_F(ImportTest, ImportAllCopiesNamesNotStartingWithUnderscore) {
    ql_obj_t d = ql_obj_new_dict(0);
    ql_obj_dict_store(d, qobj("a"), QL_OBJ_NEW_SMALL_INT(1));
    ql_obj_dict_store(d, qobj("_hidden"), QL_OBJ_NEW_SMALL_INT(2));
    // Differs from the "__main__" already in the locals, so a wrongly copied __name__ would be
    // visible below.
    ql_obj_dict_store(d, qobj("__name__"), qobj("pkg"));
    ql_obj_dict_store(d, qobj("c"), QL_OBJ_NEW_SMALL_INT(3));
    ql_import_all(module(d));
    ql_map_t *locals = &QL_STATE_THREAD(dict_locals)->map;
    ASSERT_NE(ql_map_lookup(locals, qobj("a"), QL_MAP_LOOKUP), nullptr);
    EXPECT_EQ(ql_map_lookup(locals, qobj("c"), QL_MAP_LOOKUP)->value, QL_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(ql_map_lookup(locals, qobj("_hidden"), QL_MAP_LOOKUP), nullptr);
    EXPECT_EQ(ql_map_lookup(locals, qobj("__name__"), QL_MAP_LOOKUP)->value, qobj("__main__"));
}

TEST_F(ImportTest, ImportAllRejectsADictThatIsNoDict) {
    // Word a is set but is a tuple, so the attribute is found and the type check has to refuse it.
    // With a null word the lookup itself fails, which gives the AttributeError below.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_import_all(module(ql_const_empty_tuple)); })),
              "TypeError: __dict__ must be a dict, not 'tuple'");
    EXPECT_EQ(exc_line(catch_exception([&] { ql_import_all(module(QL_OBJ_NULL)); })),
              "AttributeError: 'fake_module' object has no attribute '__dict__'");
    ql_obj_t d = ql_obj_new_dict(0);
    // An int key has no first character to compare with an underscore, so the copy must raise
    // instead of skipping the entry.
    ql_obj_dict_store(d, QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(exc_line(catch_exception([&] { ql_import_all(module(d)); })),
              "TypeError: can't convert 'int' object to str implicitly");
}

// --- raising --------------------------------------------------------------------------------

// The args tuple of an exception, as text.
std::string args_of(ql_obj_t exc) {
    return repr(QL_OBJ_FROM_PTR(ql_obj_exception_get_native(exc)->args.get()));
}

TEST_F(OpsTest, RaiseHelpersGiveTheirTypesAndArguments) {
    // The raisers are plain function pointers, which is why the lambdas in the table capture
    // nothing. A line without a colon asks for a comparison of the type name alone.
    struct Case {
        void (*raise)();
        const char *line;
        const char *args;
    };
    // A null argument gives an empty args tuple, whereas None is a real argument and gives a tuple
    // of one.
    const Case cases[] = {
        {[] { ql_raise_StopIteration(QL_OBJ_NULL); }, "StopIteration: ", "()"},
        {[] { ql_raise_StopIteration(ql_const_none); }, "StopIteration: None", "(None,)"},
        {[] { ql_raise_OSError(2); }, "OSError", "(2,)"},
        {[] { ql_raise_OSError_errno_str(5, qobj("disk")); }, "OSError", "(5, 'disk')"},
        {[] { ql_raise_BrokenPipeError(); }, "BrokenPipeError", "(32,)"},
        {[] { ql_raise_type_arg(&ql_type_KeyError, qobj("k")); }, "KeyError: k", "('k',)"},
        {[] { ql_raise_ZeroDivisionError(); }, "ZeroDivisionError: division by zero", "('division by zero',)"},
        {[] { ql_raise_NotImplementedError(nullptr); }, "NotImplementedError: ", "()"},
        {[] { m_malloc_fail(100); }, "MemoryError: memory allocation failed, allocating 100 bytes",
         "('memory allocation failed, allocating 100 bytes',)"},
    };
    for (const Case &c : cases) {
        ql_obj_t exc = catch_exception(c.raise);
        // OSError's text comes from the error-number table; only its type is
        // compared.
        std::string line = exc_line(exc);
        // "StopIteration: " still contains a colon, so an exception with an empty message is
        // compared as a full line.
        if (strchr(c.line, ':') == nullptr) {
            line = ql_obj_get_type_str(exc);
        }
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(args_of(exc), c.args) << c.line;
    }
}

TEST_F(OpsTest, RaiseOperandBecomesAnExceptionInstance) {
    // An exception type is turned into an instance of itself, while an existing instance must come
    // back as the same object.
    ql_obj_t from_type = ql_make_raise_obj(QL_OBJ_FROM_PTR(&ql_type_ValueError));
    EXPECT_TRUE(ql_obj_is_type(from_type, &ql_type_ValueError));
    ql_obj_t instance = ql_obj_new_exception(&ql_type_KeyError);
    EXPECT_EQ(ql_make_raise_obj(instance), instance);
    // The TypeError is returned as the object to raise, not raised here, hence no catch_exception
    // around the call.
    ql_obj_t from_int = ql_make_raise_obj(QL_OBJ_NEW_SMALL_INT(5));
    EXPECT_EQ(exc_line(from_int), "TypeError: exceptions must derive from BaseException");
}

} // namespace

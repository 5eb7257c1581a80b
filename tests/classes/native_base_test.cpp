// The native part of instances as native code sees it.
#include <string>

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objtype.h"
#include "tests/classes/classes_fixture.h"

namespace {

class NativeBase : public MainTest {
protected:
    // Reads a variable that run() left in the globals of __main__.
    ql_obj_t global(const char *name) {
        return ql_obj_dict_get(QL_OBJ_FROM_PTR(&QL_STATE_VM(dict_main)), QL_OBJ_NEW_QSTR(qstr_from_str(name)));
    }
};

TEST_F(NativeBase, CastGivesTheNativeObjectOfAnInstanceAndItselfOfANativeObject) {
    // H.__new__ goes to object.__new__ and so bypasses list's own constructor, which leaves half
    // with the placeholder where its native list would be.
    run("class L(list): pass\n"
        "made = L([1, 2])\n"
        "plain = [3]\n"
        "class H(list):\n"
        "    def __new__(cls): return object.__new__(cls)\n"
        "half = H()\n");
    ql_obj_t list_type = QL_OBJ_FROM_PTR(&ql_type_list);
    // The cast has to give the inner list, not the instance: its length is 2, from [1, 2].
    ql_obj_t native = ql_obj_cast_to_native_base(global("made"), list_type);
    ASSERT_TRUE(ql_obj_is_type(native, &ql_type_list));
    EXPECT_EQ(ql_obj_to_ptr<ql_obj_list_t>(native)->len, 2u);
    EXPECT_EQ(ql_obj_cast_to_native_base(global("plain"), list_type), global("plain"));
    // A native object of an unrelated type gives null rather than an exception.
    EXPECT_EQ(ql_obj_cast_to_native_base(global("plain"), QL_OBJ_FROM_PTR(&ql_type_dict)), QL_OBJ_NULL);
    // A native type derived from a native type shares its record.
    ql_obj_t od = ql_obj_dict_make_new(&ql_type_ordereddict, 0, 0, nullptr);
    EXPECT_EQ(ql_obj_cast_to_native_base(od, QL_OBJ_FROM_PTR(&ql_type_dict)), od);
    // The placeholder never reaches native code.
    ql_obj_t exc = catch_exception([&] { ql_obj_cast_to_native_base(global("half"), list_type); });
    // This has to stop the test on failure, since the next check reads the text of the exception.
    ASSERT_NE(exc, QL_OBJ_NULL);
    EXPECT_EQ(exception_text(exc), "NotImplementedError: Call super().__init__() before accessing native object.\n");
}

TEST_F(NativeBase, AssertNativeInitedRaisesOnlyForThePlaceholder) {
    // An ordinary list passes without an exception, which catch_exception reports as null.
    EXPECT_EQ(catch_exception([] { ql_obj_assert_native_inited(ql_obj_new_list(0, nullptr)); }), QL_OBJ_NULL);
    ql_obj_t exc =
        catch_exception([] { ql_obj_assert_native_inited(QL_OBJ_FROM_PTR(&ql_native_base_init_wrapper_obj)); });
    EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_NotImplementedError));
}

} // namespace

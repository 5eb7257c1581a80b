// Binding helpers: the deinitialised-object error, protocols, enumerations
// and path existence.
#include "py/objpolyiter.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/proto.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "shared-bindings/util/enum.h"
#include "shared-bindings/util/util.h"
#include "tests/runtime/runtime_helpers.h"

// Drives the helpers that native bindings share, from protocol and enumeration lookup to
// property-based printing and construction. Static types, tables and objects declared ahead of a
// test act as its fixture, and the helpers reach them through the type's slots and locals dict.
// Two file-level variables link tests to callbacks: stat_raises selects what the stat stub raises,
// and finalised counts finaliser calls. Both outlive a single test, so they are set before the
// calls that depend on them.
class BindingUtil : public CoreTest {};

TEST_F(BindingUtil, DeinitedError) {
    EXPECT_EQ(raised([] { raise_deinited_error(); }),
              "ValueError: Object has been deinitialized and can no longer be used. Create a new object.");
}

// A type with a protocol record named "sys" (any interned name will do).
struct test_proto_t {
    // Tells protocols apart: the type's slot holds a single record, so a lookup succeeds when the
    // requested name equals this one and gives null otherwise.
    uint16_t name;
    int payload;
};
static const test_proto_t test_proto = {QL_QSTR_sys, 42};
QL_DEFINE_CONST_OBJ_TYPE(test_proto_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, protocol, &test_proto);
static const ql_obj_base_t test_proto_obj = {&test_proto_type};

// The object is passed by address, so the test also checks that a successful lookup leaves it
// unchanged. A missing protocol is null from ql_proto_get but a TypeError from
// ql_proto_get_or_throw.
TEST_F(BindingUtil, ProtocolLookup) {
    ql_obj_t obj = QL_OBJ_FROM_PTR(&test_proto_obj);
    EXPECT_EQ(ql_proto_get(QL_QSTR_sys, &obj), &test_proto);
    EXPECT_EQ(obj, QL_OBJ_FROM_PTR(&test_proto_obj));
    EXPECT_EQ(ql_proto_get(QL_QSTR_path, &obj), nullptr);
    ql_obj_t one = small(1);
    EXPECT_EQ(ql_proto_get(QL_QSTR_sys, &one), nullptr);
    EXPECT_EQ(raised([] {
                  ql_obj_t one = small(1);
                  ql_proto_get_or_throw(QL_QSTR_path, &one);
              }),
              "TypeError: 'int' object does not support 'path'");
}

// An enumeration type with two members.
extern const ql_obj_type_t test_enum_type;
// Members and type refer to each other: the member's base names the type, and the type's locals
// dict leads back to the member. That cycle is why the type is declared extern before it is
// defined.
static const bk_enum_obj_t test_enum_up = {{&test_enum_type}, 1, QL_QSTR_start};
static const bk_enum_obj_t test_enum_down = {{&test_enum_type}, -2, QL_QSTR_stop};
static const ql_rom_map_elem_t test_enum_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_start), QL_ROM_PTR(&test_enum_up)},
    {QL_ROM_QSTR(QL_QSTR_stop), QL_ROM_PTR(&test_enum_down)},
};
static QL_DEFINE_CONST_DICT(test_enum_locals, test_enum_locals_table);
static void test_enum_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    // The first argument supplies just the leading part of the text. For test_enum_down the result
    // is sys.step.stop: sys from here, step from the type's name and stop from the member.
    bk_enum_obj_print_helper(QL_QSTR_sys, print, o);
}
QL_DEFINE_CONST_OBJ_TYPE(test_enum_type, QL_QSTR_step, QL_TYPE_FLAG_NONE, print, test_enum_print, locals_dict,
                         &test_enum_locals);

TEST_F(BindingUtil, Enumerations) {
    EXPECT_EQ(bk_enum_find(&test_enum_type, -2), QL_OBJ_FROM_PTR(&test_enum_down));
    // An unknown value gives None, not an exception, so callers of bk_enum_find have to check for
    // it.
    EXPECT_EQ(bk_enum_find(&test_enum_type, 5), ql_const_none);
    EXPECT_EQ(bk_enum_value(&test_enum_type, QL_OBJ_FROM_PTR(&test_enum_up), q("direction")), 1);
    EXPECT_EQ(raised([] { bk_enum_value(&test_enum_type, small(1), q("direction")); }),
              "TypeError: direction must be of type step, not int");
    EXPECT_EQ(repr(QL_OBJ_FROM_PTR(&test_enum_down)), "sys.step.stop");
}

// The os stat service as path_exists sees it: what it raises is chosen by
// the test.
static const ql_obj_type_t *stat_raises;
ql_obj_t common_hal_os_stat(const char *path) {
    if (stat_raises == &ql_type_KeyboardInterrupt) {
        nlr_raise(QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception)));
    }
    if (stat_raises != nullptr) {
        ql_raise_type_arg(stat_raises, small(2));
    }
    // An empty tuple will do, because the test looks at whether stat returned and not at what it
    // returned.
    return ql_const_empty_tuple;
}

// An OSError from stat means the path is absent and becomes false. KeyboardInterrupt and
// ReloadException must reach the caller instead, or a request to stop would be mistaken for a
// missing file.
TEST_F(BindingUtil, PathExistsPassesInterruptsThrough) {
    stat_raises = nullptr;
    EXPECT_TRUE(path_exists("/code.py"));
    stat_raises = &ql_type_OSError;
    EXPECT_FALSE(path_exists("/missing"));
    stat_raises = &ql_type_KeyboardInterrupt;
    EXPECT_EQ(exc_type(catch_exception([] { path_exists("/code.py"); })), "KeyboardInterrupt");
    stat_raises = &ql_type_ReloadException;
    EXPECT_EQ(exc_type(catch_exception([] { path_exists("/code.py"); })), "ReloadException");
    stat_raises = nullptr;
}

// An iterator with a finaliser, as directory listings make them.
static int finalised;
static ql_obj_t counting_finaliser(ql_obj_t self_in) {
    finalised++;
    return ql_const_none;
}
static ql_obj_t empty_next(ql_obj_t self_in) {
    return QL_OBJ_NULL;
}

TEST_F(BindingUtil, PolymorphIteratorFinaliserTravelsInTheObject) {
    auto *it = ql_obj_malloc_with_finaliser<ql_obj_polymorph_iter_with_finaliser_t>(
        &ql_type_polymorph_iter_with_finaliser);
    // Both functions are stored in the object, not in the shared type, so they must be set before
    // __del__ or ql_iternext is called on it.
    it->iternext = empty_next;
    it->finaliser = counting_finaliser;
    finalised = 0;
    call_method(QL_OBJ_FROM_PTR(it), "__del__");
    EXPECT_EQ(finalised, 1);
    EXPECT_EQ(ql_iternext(QL_OBJ_FROM_PTR(it)), QL_OBJ_NULL);
    EXPECT_EQ(std::string(ql_obj_get_type_str(QL_OBJ_FROM_PTR(it))), "iterator");
}

// A binding class whose one state is the property `value` (0 to 9).
struct prop_obj_t {
    // Comes first so that a pointer to the struct is also a pointer to the object header, where
    // the type is found.
    ql_obj_base_t base;
    ql_obj_t value;
};
static ql_obj_t prop_get(ql_obj_t self_in) {
    return ql_obj_to_ptr<prop_obj_t>(self_in)->value;
}
static ql_obj_t prop_set(ql_obj_t self_in, ql_obj_t value) {
    // Runs before the store, so a rejected value leaves the old one in place. Both bounds are
    // inclusive: 9 passes, 12 raises.
    ql_arg_validate_int_range(ql_obj_get_int(value), 0, 9, QL_QSTR_value);
    ql_obj_to_ptr<prop_obj_t>(self_in)->value = value;
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(prop_get_obj, prop_get);
static QL_DEFINE_CONST_FUN_OBJ_2(prop_set_obj, prop_set);
static const ql_obj_property_t prop_value_obj = {
    {&ql_type_property}, {QL_OBJ_FROM_PTR(&prop_get_obj), QL_OBJ_FROM_PTR(&prop_set_obj), ql_const_none}};
static const ql_rom_map_elem_t prop_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_value), QL_ROM_PTR(&prop_value_obj)},
};
static QL_DEFINE_CONST_DICT(prop_locals, prop_locals_table);
QL_DEFINE_CONST_OBJ_TYPE(prop_type, QL_QSTR_object, QL_TYPE_FLAG_ACCESSOR_MEMBERS, locals_dict, &prop_locals);

static const ql_arg_t prop_properties[] = {
    {QL_QSTR_value, QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
};

TEST_F(BindingUtil, PropertyHelpersPrintAndConstructThroughTheSetters) {
    prop_obj_t *o = ql_obj_malloc<prop_obj_t>(&prop_type);
    o->value = small(1);
    ql_obj_t obj = QL_OBJ_FROM_PTR(o);
    std::string out;
    ql_print_t print = string_sink(&out);
    ASSERT_EQ(raised([&] { properties_print_helper(&print, obj, prop_properties, 1); }), "");
    EXPECT_EQ(out, "object(value=1)");
    // QL_OBJ_NULL marks an argument the caller left out. The helper must not pass it to the
    // setter, which would try to read it as an integer.
    ql_arg_val_t not_given[] = {{.u_obj = QL_OBJ_NULL}};
    properties_construct_helper(obj, prop_properties, not_given, 1);
    EXPECT_EQ(o->value, small(1)) << "a value not given is skipped";
    ql_arg_val_t given[] = {{.u_obj = small(7)}};
    ASSERT_EQ(raised([&] { properties_construct_helper(obj, prop_properties, given, 1); }), "");
    EXPECT_EQ(o->value, small(7));
    ql_arg_val_t bad[] = {{.u_obj = small(12)}};
    EXPECT_EQ(raised([&] { properties_construct_helper(obj, prop_properties, bad, 1); }),
              "ValueError: value must be 0-9") << "the setter validates";
}

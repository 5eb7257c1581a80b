// Attribute load, store and delete: the attr slot and its request to go on
// with the locals dict, member conversion (bound self, checked functions,
// static and class methods, properties) and the AttributeError messages.
#include <string>

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "tests/ops/ops_fixture.h"

namespace {


// Getter, setter and deleter of a property: the value lives in word a.
ql_obj_t prop_get(ql_obj_t self) {
    return probe(self)->a;
}
ql_obj_t prop_set(ql_obj_t self, ql_obj_t value) {
    probe(self)->a = value;
    return ql_const_none;
}
ql_obj_t prop_delete(ql_obj_t self) {
    // The marker string lets a test tell a delete from a store: the setter, run with a null value,
    // would leave null in the word instead.
    probe(self)->a = qobj("deleted");
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_1(prop_get_obj, prop_get);
QL_DEFINE_CONST_FUN_OBJ_2(prop_set_obj, prop_set);
QL_DEFINE_CONST_FUN_OBJ_1(prop_delete_obj, prop_delete);

// The attr slot of Slotted: answers x, stores x, asks for the locals dict for
// y, raises for boom (AttributeError) and bad (ValueError).
void slotted_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    // dest carries the request in and the answer out. A null dest[0] asks for a load; a sentinel
    // in dest[0] asks for a store of dest[1], or for a delete when dest[1] is null. A name or
    // request without a branch here leaves dest as it came, which the caller takes as not
    // answered.
    if (attr == qs("x")) {
        if (dest[0] == QL_OBJ_NULL) {
            dest[0] = probe(self)->a;
        } else if (dest[0] == QL_OBJ_SENTINEL && dest[1] != QL_OBJ_NULL) {
            probe(self)->a = dest[1];
            // Clearing dest[0] reports that the store was taken. Left at the sentinel, it would
            // count as refused and end in an AttributeError.
            dest[0] = QL_OBJ_NULL;
        }
    } else if (attr == qs("y") && dest[0] == QL_OBJ_NULL) {
        // dest[0] stays null and the sentinel goes into dest[1]: there is no value yet, but the
        // lookup may go on. A store to y does not get here, because the branch asks for a null
        // dest[0].
        dest[1] = QL_OBJ_SENTINEL;
    } else if (attr == qs("boom")) {
        // The request is not looked at here, so a load, a store and a delete of this name all
        // raise.
        ql_raise_msg(&ql_type_AttributeError, nullptr);
    } else if (attr == qs("bad")) {
        ql_raise_msg(&ql_type_ValueError, nullptr);
    }
}

// The three types share one locals table and differ in the way to it: widget has the accessor
// flag, plain_widget lacks it, and slotted puts an attr slot in front. A different result for the
// same name therefore comes from the type and not from the member.
class AttrTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        // The static locals table keeps pointers to these records, so they have to outlive SetUp.
        // They are assigned again before each test.
        static ql_obj_property_t prop, read_only, write_only;
        prop = {{&ql_type_property}, {QL_OBJ_FROM_PTR(&prop_get_obj), QL_OBJ_FROM_PTR(&prop_set_obj),
                                      QL_OBJ_FROM_PTR(&prop_delete_obj)}};
        // The order is getter, setter, deleter, and none stands for an accessor the property does
        // not have.
        read_only = {{&ql_type_property}, {QL_OBJ_FROM_PTR(&prop_get_obj), ql_const_none, ql_const_none}};
        write_only = {{&ql_type_property}, {ql_const_none, QL_OBJ_FROM_PTR(&prop_set_obj), ql_const_none}};
        static ql_obj_static_class_method_t stat, cls;
        // Both wrappers hold the same function, so only the second word of a lookup result tells
        // them apart: null for the static method, a class for the class method.
        stat = {{&ql_type_staticmethod}, QL_OBJ_FROM_PTR(&answer_self_obj)};
        cls = {{&ql_type_classmethod}, QL_OBJ_FROM_PTR(&answer_self_obj)};
        locals.make({{"method", QL_OBJ_FROM_PTR(&answer_self_obj)},
                     {"stat", QL_OBJ_FROM_PTR(&stat)},
                     {"cls", QL_OBJ_FROM_PTR(&cls)},
                     {"prop", QL_OBJ_FROM_PTR(&prop)},
                     {"ro", QL_OBJ_FROM_PTR(&read_only)},
                     {"wo", QL_OBJ_FROM_PTR(&write_only)},
                     {"y", QL_OBJ_NEW_SMALL_INT(42)}});
        widget.make("Widget", QL_TYPE_FLAG_ACCESSOR_MEMBERS, {{QL_SLOT_locals_dict, &locals.dict}});
        plain_widget.make("PlainWidget", QL_TYPE_FLAG_NONE, {{QL_SLOT_locals_dict, &locals.dict}});
        // slotted has the accessor flag and finds prop in its table, so when a store to prop is
        // refused, the attr slot is the cause.
        slotted.make("Slotted", QL_TYPE_FLAG_ACCESSOR_MEMBERS,
                     {{QL_SLOT_attr, (const void *)slotted_attr}, {QL_SLOT_locals_dict, &locals.dict}});
    }
    static LocalsDict locals;
    static NativeType widget, plain_widget, slotted;
};
LocalsDict AttrTest::locals;
NativeType AttrTest::widget, AttrTest::plain_widget, AttrTest::slotted;

TEST_F(AttrTest, ClassAttributeIsTheTypeWithoutAskingAnySlot) {
    ql_obj_t dest[2];
    // slotted_attr has no branch for __class__, so a lookup that went to the slot would come back
    // empty. The type in dest[0] shows that the name is handled before the slot.
    ql_load_method(new_probe(&slotted), QL_QSTR___class__, dest);
    EXPECT_EQ(dest[0], slotted.obj());
    EXPECT_EQ(ql_load_attr(QL_OBJ_NEW_SMALL_INT(3), QL_QSTR___class__), QL_OBJ_FROM_PTR(&ql_type_int));
}

TEST_F(AttrTest, NativeMethodThroughAnInstanceBindsSelf) {
    ql_obj_t w = new_probe(&widget);
    ql_obj_t dest[2];
    // ql_load_method answers with two words, the function and its self, so a call needs no bound
    // method object.
    ql_load_method(w, qs("method"), dest);
    EXPECT_EQ(dest[0], QL_OBJ_FROM_PTR(&answer_self_obj));
    EXPECT_EQ(dest[1], w);
    // ql_load_attr has one word to answer with, so here the pair is wrapped in a bound method.
    // Calling it without arguments gives back w, which shows that the stored self is passed on.
    ql_obj_t bound = ql_load_attr(w, qs("method"));
    EXPECT_TRUE(ql_obj_is_type(bound, &ql_type_bound_meth));
    EXPECT_EQ(ql_call_function_0(bound), w);
}

TEST_F(AttrTest, NativeMethodReadFromItsTypeChecksSelf) {
    ql_obj_t dest[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    // Null in place of the instance means that the member is read from the type itself. There is
    // nothing to bind, so the function comes back in a wrapper that checks the self it is later
    // called with.
    ql_convert_member_lookup(QL_OBJ_NULL, widget.type(), QL_OBJ_FROM_PTR(&answer_self_obj), dest);
    ASSERT_TRUE(ql_obj_is_type(dest[0], &ql_type_checked_fun));
    EXPECT_EQ(dest[1], QL_OBJ_NULL);
    // The wrapper has a type of its own but goes by the name function, so printing its type does
    // not give it away.
    EXPECT_EQ(repr(QL_OBJ_FROM_PTR(ql_obj_get_type(dest[0]))), "<class 'function'>");
    ql_obj_t w = new_probe(&widget);
    EXPECT_EQ(ql_call_function_1(dest[0], w), w);
    ql_obj_t checked = dest[0];
    // 1 is an int and no Widget, so the wrapper has to raise before the native function runs.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_call_function_1(checked, QL_OBJ_NEW_SMALL_INT(1)); })),
              "TypeError: self must be of type Widget, not int");
    // With no positional argument the call goes ahead unchecked (and the
    // function reports the count).
    EXPECT_EQ(exc_line(catch_exception([&] { ql_call_function_0(checked); })),
              "TypeError: function takes 1 positional arguments but 0 were given");
}

TEST_F(AttrTest, MethodReadFromListChecksSelfAndObjectsMethodsAreNotWrapped) {
    ql_obj_t append = QL_OBJ_NULL;
    // The raw function is taken straight from the list type's table, because an attribute load
    // would already have converted it.
    ql_map_elem_t *elem =
        ql_map_lookup(&QL_OBJ_TYPE_GET_SLOT(&ql_type_list, locals_dict)->map, QL_OBJ_NEW_QSTR(QL_QSTR_append),
                      QL_MAP_LOOKUP);
    ASSERT_NE(elem, nullptr);
    append = elem->value;
    ql_obj_t dest[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    ql_convert_member_lookup(QL_OBJ_NULL, &ql_type_list, append, dest);
    ql_obj_t checked = dest[0];
    ql_obj_t args[2] = {ql_const_empty_tuple, QL_OBJ_NEW_SMALL_INT(1)};
    // The empty tuple stands where self belongs. append works on the memory of a list, so the
    // check has to come before it runs.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_call_function_n_kw(checked, 2, 0, args); })),
              "TypeError: self must be of type list, not tuple");
    dest[0] = dest[1] = QL_OBJ_NULL;
    // Every value is an object, so a check against that type could not fail. The function comes
    // back as it is, without a wrapper.
    ql_convert_member_lookup(QL_OBJ_NULL, &ql_type_object, append, dest);
    EXPECT_EQ(dest[0], append);
    EXPECT_EQ(dest[1], QL_OBJ_NULL);
}

TEST_F(AttrTest, StaticAndClassMethodsUnwrap) {
    ql_obj_t w = new_probe(&widget);
    ql_obj_t dest[2];
    ql_load_method(w, qs("stat"), dest);
    EXPECT_EQ(dest[0], QL_OBJ_FROM_PTR(&answer_self_obj));
    EXPECT_EQ(dest[1], QL_OBJ_NULL);
    ql_load_method(w, qs("cls"), dest);
    EXPECT_EQ(dest[0], QL_OBJ_FROM_PTR(&answer_self_obj));
    EXPECT_EQ(dest[1], widget.obj()) << "a classmethod read through an instance binds the instance's class";
    // Reading the map directly gives the classmethod wrapper itself, which is what the conversion
    // expects; an attribute load would have unwrapped it.
    ql_obj_t member = ql_map_lookup(&locals.dict.map, qobj("cls"), QL_MAP_LOOKUP)->value;
    dest[0] = dest[1] = QL_OBJ_NULL;
    ql_convert_member_lookup(QL_OBJ_NULL, widget.type(), member, dest);
    EXPECT_EQ(dest[1], widget.obj()) << "a classmethod read through its class binds that class";
    dest[0] = dest[1] = QL_OBJ_NULL;
    // The first argument is now a class, and not the one whose type is passed as the place of the
    // member. The class read from wins, so plain_widget is bound and not widget.
    ql_convert_member_lookup(plain_widget.obj(), widget.type(), member, dest);
    EXPECT_EQ(dest[1], plain_widget.obj()) << "a classmethod read through a class object binds that class";
}

TEST_F(AttrTest, PropertiesAreReadOnlyOnTypesWithAccessorMembers) {
    ql_obj_t w = new_probe(&widget, QL_OBJ_NEW_SMALL_INT(7));
    EXPECT_EQ(small(ql_load_attr(w, qs("prop"))), 7);
    ql_obj_t plain = new_probe(&plain_widget, QL_OBJ_NEW_SMALL_INT(7));
    ql_obj_t dest[2];
    // The maybe form reports a missing attribute with a null dest[0] where ql_load_attr would
    // raise.
    ql_load_method_maybe(plain, qs("prop"), dest);
    EXPECT_EQ(dest[0], QL_OBJ_NULL) << "a property is invisible without the accessor flag";
    // wo has none as its getter. The attribute does exist, so the message calls it unreadable
    // instead of missing.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_load_attr(w, qs("wo")); })), "AttributeError: unreadable attribute");
    ql_obj_t member = ql_map_lookup(&locals.dict.map, qobj("prop"), QL_MAP_LOOKUP)->value;
    dest[0] = dest[1] = QL_OBJ_NULL;
    // Without an instance there is no self to hand to the getter, so the getter is not run.
    ql_convert_member_lookup(QL_OBJ_NULL, widget.type(), member, dest);
    EXPECT_EQ(dest[0], member) << "read through the type, a property is itself";
}

TEST_F(AttrTest, StoresAndDeletesGoThroughPropertyAccessors) {
    ql_obj_t w = new_probe(&widget);
    // The setter writes 9 into word a. The check reads that word directly, so it does not depend
    // on the getter.
    ql_store_attr(w, qs("prop"), QL_OBJ_NEW_SMALL_INT(9));
    EXPECT_EQ(probe(w)->a, QL_OBJ_NEW_SMALL_INT(9));
    // A null value turns the store into a delete, and the marker string proves that prop_delete
    // ran.
    ql_store_attr(w, qs("prop"), QL_OBJ_NULL);
    EXPECT_EQ(probe(w)->a, qobj("deleted"));
    // The lack of a getter does not stand in the way of the setter.
    ql_store_attr(w, qs("wo"), QL_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(probe(w)->a, QL_OBJ_NEW_SMALL_INT(3));
    // The four refusals from here on have different causes but share one message: ro has no
    // setter, wo has no deleter, method is no property, and an int takes no new attributes.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_store_attr(w, qs("ro"), QL_OBJ_NEW_SMALL_INT(1)); })),
              "AttributeError: can't set attribute 'ro'");
    EXPECT_EQ(exc_line(catch_exception([&] { ql_store_attr(w, qs("wo"), QL_OBJ_NULL); })),
              "AttributeError: can't set attribute 'wo'");
    EXPECT_EQ(exc_line(catch_exception([&] { ql_store_attr(w, qs("method"), QL_OBJ_NEW_SMALL_INT(1)); })),
              "AttributeError: can't set attribute 'method'");
    EXPECT_EQ(exc_line(catch_exception([&] { ql_store_attr(QL_OBJ_NEW_SMALL_INT(1), qs("z"), ql_const_none); })),
              "AttributeError: can't set attribute 'z'");
}

TEST_F(AttrTest, AttrSlotAnswersStoresAndCanDeferToTheLocalsDict) {
    ql_obj_t s = new_probe(&slotted, QL_OBJ_NEW_SMALL_INT(5));
    // The load takes the null branch of slotted_attr and the store takes the sentinel branch, so
    // word a goes from 5 to 6.
    EXPECT_EQ(small(ql_load_attr(s, qs("x"))), 5);
    ql_store_attr(s, qs("x"), QL_OBJ_NEW_SMALL_INT(6));
    EXPECT_EQ(small(ql_load_attr(s, qs("x"))), 6);
    ql_obj_t dest[2];
    // The slot puts a sentinel into dest[1], and the lookup then finds 42 in the table. An int is
    // not bound, so dest[1] has to be null again: a caller would take a leftover sentinel for
    // self.
    ql_load_method(s, qs("y"), dest);
    EXPECT_EQ(small(dest[0]), 42);
    EXPECT_EQ(dest[1], QL_OBJ_NULL) << "the continue request must not leak into the result";
    // A slot that answers nothing ends the lookup, locals or not.
    ql_load_method_maybe(s, qs("method"), dest);
    EXPECT_EQ(dest[0], QL_OBJ_NULL);
    // With an attr slot, a store it does not take is refused even where the
    // locals dict has a property.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_store_attr(s, qs("prop"), QL_OBJ_NEW_SMALL_INT(1)); })),
              "AttributeError: can't set attribute 'prop'");
}

TEST_F(AttrTest, MissingAttributeMessagesNameInstanceOrType) {
    ql_obj_t w = new_probe(&widget);
    EXPECT_EQ(exc_line(catch_exception([&] { ql_load_attr(w, qs("nope")); })),
              "AttributeError: 'Widget' object has no attribute 'nope'");
    // The object asked is itself a type, so the message names that type and not the type of the
    // type.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_load_attr(QL_OBJ_FROM_PTR(&ql_type_int), qs("nope")); })),
              "AttributeError: type object 'int' has no attribute 'nope'");
}

TEST_F(AttrTest, ProtectedLoadSwallowsAttributeErrorOrEverything) {
    ql_obj_t s = new_probe(&slotted);
    // Both words start with old values, so a null afterwards shows that the load clears dest
    // itself.
    ql_obj_t dest[2] = {qobj("stale"), qobj("stale")};
    // With false as the last argument an AttributeError is swallowed. Null from catch_exception
    // means that nothing was raised, and null in dest[0] reports the attribute as missing.
    EXPECT_EQ(catch_exception([&] { ql_load_method_protected(s, qs("boom"), dest, false); }), QL_OBJ_NULL);
    EXPECT_EQ(dest[0], QL_OBJ_NULL);
    // A ValueError says nothing about whether the attribute exists, so it passes through. It was
    // raised without a message, hence the empty text after the colon.
    ql_obj_t exc = catch_exception([&] { ql_load_method_protected(s, qs("bad"), dest, false); });
    EXPECT_EQ(exc_line(exc), "ValueError: ");
    // The same load with true as the last argument swallows the ValueError as well.
    EXPECT_EQ(catch_exception([&] { ql_load_method_protected(s, qs("bad"), dest, true); }), QL_OBJ_NULL);
}

TEST_F(AttrTest, NativeIteratorAnswersNextWithTheBuiltin) {
    ql_obj_t items[2] = {QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(2)};
    ql_obj_t it = ql_getiter(ql_obj_new_tuple(2, items), nullptr);
    ql_obj_t next = ql_load_attr(it, QL_QSTR___next__);
    ASSERT_TRUE(ql_obj_is_type(next, &ql_type_bound_meth));
    EXPECT_EQ(small(ql_call_function_0(next)), 1);
    EXPECT_EQ(small(ql_call_function_0(next)), 2);
    // Both items are used up by now. The end of the iteration has to reach a caller of the method
    // as an exception, not as a null result.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_call_function_0(next); })), "StopIteration: ");
}

TEST_F(AttrTest, NativeFunctionInAClassDefinedInPythonIsPlain) {
    static NativeType user_class;
    user_class.make("UserClass", QL_TYPE_FLAG_USER_CLASS, {{QL_SLOT_locals_dict, &locals.dict}});
    ql_obj_t dest[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    // An instance is given and still nothing is bound: in a class written in Python, a built-in
    // function kept as an attribute is called without self. On widget the same function gets its
    // instance as self.
    ql_convert_member_lookup(new_probe(&user_class), user_class.type(), QL_OBJ_FROM_PTR(&answer_self_obj), dest);
    EXPECT_EQ(dest[0], QL_OBJ_FROM_PTR(&answer_self_obj));
    EXPECT_EQ(dest[1], QL_OBJ_NULL);
}

TEST_F(AttrTest, LookupsOfOneNameInDifferentTypesStayRightWithTheMapCache) {
    // The same name sits at different positions of two locals tables; the
    // maps' cache of positions is keyed by the name only.
    static LocalsDict first, second;
    static NativeType first_type, second_type;
    first.make({{"m", QL_OBJ_NEW_SMALL_INT(1)}, {"a", ql_const_none}, {"b", ql_const_none}});
    second.make({{"a", ql_const_none}, {"b", ql_const_none}, {"m", QL_OBJ_NEW_SMALL_INT(2)}});
    first_type.make("First", QL_TYPE_FLAG_NONE, {{QL_SLOT_locals_dict, &first.dict}});
    second_type.make("Second", QL_TYPE_FLAG_NONE, {{QL_SLOT_locals_dict, &second.dict}});
    ql_obj_t objs[2] = {new_probe(&first_type), new_probe(&second_type)};
    // m is at position 0 of First and at position 2 of Second, so a position remembered in one
    // round is wrong for the next. Rounds 0 to 3 have to give 1, 2, 1, 2.
    for (int round = 0; round < 4; round++) {
        EXPECT_EQ(small(ql_load_attr(objs[round % 2], qs("m"))), 1 + round % 2) << "round " << round;
    }
}

TEST_F(AttrTest, DictItemMethodsUseTheDictSlot) {
    ql_obj_t d = ql_obj_new_dict(0);
    // Each method is loaded as an attribute of d and then called, so d arrives as self and the
    // arguments here are just key and value.
    ql_call_function_2(ql_load_attr(d, QL_QSTR___setitem__), qobj("k"), QL_OBJ_NEW_SMALL_INT(5));
    EXPECT_EQ(small(ql_call_function_1(ql_load_attr(d, QL_QSTR___getitem__), qobj("k"))), 5);
    ql_call_function_1(ql_load_attr(d, QL_QSTR___delitem__), qobj("k"));
    EXPECT_EQ(ql_obj_dict_len(d), 0u);
    EXPECT_EQ(exc_line(catch_exception([&] { ql_call_function_1(ql_load_attr(d, QL_QSTR___getitem__), qobj("k")); })),
              "KeyError: k");
    // Whatever reaches the method as self must be laid out as a dict.
    EXPECT_EQ(exc_line(catch_exception([&] {
                  // Calling the function object directly leaves self to the caller and bypasses
                  // the check made when a method is read from a type. The function therefore has
                  // to check self on its own.
                  ql_call_function_2(QL_OBJ_FROM_PTR(&ql_op_getitem_obj), ql_const_empty_tuple, qobj("k"));
              })),
              "TypeError: self must be of type dict, not tuple");
}

TEST_F(AttrTest, ContainsMethodAsksTheObjectsOwnType) {
    ql_obj_t d = ql_obj_new_dict(0);
    ql_obj_dict_store(d, qobj("k"), ql_const_none);
    ql_obj_t contains = QL_OBJ_FROM_PTR(&ql_op_contains_obj);
    // The value stored under k is None, and the answer is still true: presence of the key counts,
    // not its value.
    EXPECT_EQ(ql_call_function_2(contains, d, qobj("k")), ql_const_true);
    EXPECT_EQ(ql_call_function_2(contains, d, qobj("x")), ql_const_false);
    // An int has no containment test. The error names both operand types, the container first.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_call_function_2(contains, QL_OBJ_NEW_SMALL_INT(1), qobj("x")); })),
              "TypeError: unsupported types for __contains__: 'int', 'str'");
}

} // namespace

// displayio.Group(*, scale=1, x=0, y=0): position, scale and hiding, and the
// layers as a list (append, insert, index, pop, remove, sort, len,
// subscripts by integer, iteration).
#include "shared-bindings/displayio/Group.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"

// Gives Python code a group of layers with a position, a scale and a hidden flag. The functions
// here unwrap the Python object, convert and check the arguments, and leave the state changes to
// the common_hal functions; sorting is the exception and works directly on the members list.
// Positions given to insert, pop and subscripts pass through member_index, which settles negative
// numbers against the current length. native_group also accepts an instance of a Python subclass,
// whose native part must already be initialised, and raises ValueError when there is no Group
// inside the object.
displayio_group_t *native_group(ql_obj_t group_obj) {
    ql_obj_t native = ql_obj_cast_to_native_base(group_obj, QL_OBJ_FROM_PTR(&displayio_group_type));
    if (native == QL_OBJ_NULL) {
        ql_raise_ValueError_varg(QL_MSG(must_be_a_subclass), QL_QSTR_Group);
    }
    ql_obj_assert_native_inited(native);
    return ql_obj_to_ptr<displayio_group_t>(native);
}

static ql_obj_t displayio_group_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                         const ql_obj_t *all_args) {
    // These names index args, so they must stay in the same order as the rows of allowed_args.
    enum { ARG_scale, ARG_x, ARG_y };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_scale, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1}},
        {QL_QSTR_x, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_y, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The scale is checked before the record is allocated, so a refused value such as 0 or 32768
    // leaves no half-built group. The lower bound of 1 also makes the later cast to uint32_t keep
    // the value.
    ql_int_t scale = ql_arg_validate_int_range(args[ARG_scale].u_int, 1, 32767, QL_QSTR_scale);
    displayio_group_t *self = ql_obj_malloc<displayio_group_t>(&displayio_group_type);
    common_hal_displayio_group_construct(self, (uint32_t)scale, args[ARG_x].u_int, args[ARG_y].u_int);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t displayio_group_obj_get_hidden(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_displayio_group_get_hidden(bk_self<displayio_group_t>(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_group_get_hidden_obj, displayio_group_obj_get_hidden);

static ql_obj_t displayio_group_obj_set_hidden(ql_obj_t self_in, ql_obj_t hidden) {
    // Takes any Python object by its truth value, so 0, None and an empty list all show the group
    // again.
    common_hal_displayio_group_set_hidden(bk_self<displayio_group_t>(self_in), ql_obj_is_true(hidden));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_group_set_hidden_obj, displayio_group_obj_set_hidden);
static BK_PROPERTY_GETSET(displayio_group_hidden_obj, &displayio_group_get_hidden_obj,
                          &displayio_group_set_hidden_obj);

static ql_obj_t displayio_group_obj_get_scale(ql_obj_t self_in) {
    // The scale is an unsigned 32-bit number and may not fit a small int on every port, so the
    // general integer constructor is used here, unlike for x and y.
    return ql_obj_new_int_from_uint(common_hal_displayio_group_get_scale(bk_self<displayio_group_t>(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_group_get_scale_obj, displayio_group_obj_get_scale);

static ql_obj_t displayio_group_obj_set_scale(ql_obj_t self_in, ql_obj_t scale) {
    displayio_group_t *self = bk_self<displayio_group_t>(self_in);
    // Only the lower bound is tested here, which keeps negative numbers out of the unsigned cast.
    // The upper limit depends on the scales composed around and inside this group, so it is left
    // to the common_hal setter, which can raise as well.
    ql_int_t value = ql_arg_validate_int_min(ql_obj_get_int(scale), 1, QL_QSTR_scale);
    common_hal_displayio_group_set_scale(self, (uint32_t)value);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_group_set_scale_obj, displayio_group_obj_set_scale);
static BK_PROPERTY_GETSET(displayio_group_scale_obj, &displayio_group_get_scale_obj, &displayio_group_set_scale_obj);

static ql_obj_t displayio_group_obj_get_x(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_x(bk_self<displayio_group_t>(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_group_get_x_obj, displayio_group_obj_get_x);

static ql_obj_t displayio_group_obj_set_x(ql_obj_t self_in, ql_obj_t x) {
    displayio_group_t *self = bk_self<displayio_group_t>(self_in);
    // The number is narrowed to 16 bits before it is passed on, so the range that arrives
    // unchanged is -32768 to 32767; 40000 arrives as -25536.
    common_hal_displayio_group_set_x(self, (int16_t)ql_obj_get_int(x));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_group_set_x_obj, displayio_group_obj_set_x);
static BK_PROPERTY_GETSET(displayio_group_x_obj, &displayio_group_get_x_obj, &displayio_group_set_x_obj);

static ql_obj_t displayio_group_obj_get_y(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_y(bk_self<displayio_group_t>(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_group_get_y_obj, displayio_group_obj_get_y);

static ql_obj_t displayio_group_obj_set_y(ql_obj_t self_in, ql_obj_t y) {
    displayio_group_t *self = bk_self<displayio_group_t>(self_in);
    // Narrowed to 16 bits in the same way as x.
    common_hal_displayio_group_set_y(self, (int16_t)ql_obj_get_int(y));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_group_set_y_obj, displayio_group_obj_set_y);
static BK_PROPERTY_GETSET(displayio_group_y_obj, &displayio_group_get_y_obj, &displayio_group_set_y_obj);

// A position for insert, pop and subscripts: negative counts from the end.
// The index is converted (which may run code that changes the group) before
// the group's length is read.
static size_t member_index(displayio_group_t *self, ql_obj_t index) {
    ql_int_t index_int = ql_obj_get_index_int(&displayio_group_type, index);
    // With three layers, -1 becomes 2 and -3 becomes 0. The length itself is not a valid position
    // here, which is why insert treats it separately.
    return ql_index_in_len(index_int, common_hal_displayio_group_get_len(self), false);
}

static ql_obj_t displayio_group_obj_append(ql_obj_t self_in, ql_obj_t layer) {
    displayio_group_t *self = bk_self<displayio_group_t>(self_in);
    // Appending is an insert at the current length, so a new layer meets the same handling in
    // common_hal_displayio_group_insert whichever method adds it.
    common_hal_displayio_group_insert(self, common_hal_displayio_group_get_len(self), layer);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_group_append_obj, displayio_group_obj_append);

static ql_obj_t displayio_group_obj_insert(ql_obj_t self_in, ql_obj_t index_obj, ql_obj_t layer) {
    displayio_group_t *self = bk_self<displayio_group_t>(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    // An index equal to the length means "after the last layer", which member_index does not
    // accept. With three layers, insert(3, layer) appends, while insert(-1, layer) resolves to 2
    // and goes before the last one; insert(0, layer) on an empty group takes the first branch. A
    // negative small int becomes a huge size_t and so cannot match the length. Reading len early
    // does no harm to this branch, because a small int runs no Python code, and member_index reads
    // the length again for the rest.
    size_t index = ql_obj_is_small_int(index_obj) && (size_t)QL_OBJ_SMALL_INT_VALUE(index_obj) == len
                       ? len
                       : member_index(self, index_obj);
    common_hal_displayio_group_insert(self, index, layer);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_3(displayio_group_insert_obj, displayio_group_obj_insert);

static ql_obj_t displayio_group_obj_index(ql_obj_t self_in, ql_obj_t layer) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_displayio_group_index(bk_self<displayio_group_t>(self_in), layer));
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_group_index_obj, displayio_group_obj_index);

static ql_obj_t displayio_group_obj_pop(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_i };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_i, QL_ARG_INT, {.u_int = -1}},
    };
    // The function object is declared with a minimum of one argument, so pos_args[0] is present;
    // the parser below is given the arguments after it.
    displayio_group_t *self = bk_self<displayio_group_t>(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The parsed integer is boxed again so that pop shares the position rules of subscripts. The
    // default of -1 therefore selects the last layer.
    size_t index = member_index(self, QL_OBJ_NEW_SMALL_INT(args[ARG_i].u_int));
    return common_hal_displayio_group_pop(self, index);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(displayio_group_pop_obj, 1, displayio_group_obj_pop);

static ql_obj_t displayio_group_obj_remove(ql_obj_t self_in, ql_obj_t layer) {
    displayio_group_t *self = bk_self<displayio_group_t>(self_in);
    // The result is used as a position with no test for "not found", so remove depends on the
    // lookup raising for a layer that is not in the group.
    ql_int_t index = common_hal_displayio_group_index(self, layer);
    common_hal_displayio_group_pop(self, (size_t)index);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_group_remove_obj, displayio_group_obj_remove);

// Reorders the layers as list.sort would; nothing is marked for redrawing.
static ql_obj_t displayio_group_obj_sort(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    displayio_group_t *self = bk_self<displayio_group_t>(pos_args[0]);
    // The group's own list is handed over, so the sorted order is the layer order and nothing has
    // to be copied back. kw_args goes through untouched, which leaves key and reverse to the list
    // code.
    ql_obj_t args[1] = {QL_OBJ_FROM_PTR(self->members.get())};
    return ql_obj_list_sort(1, args, kw_args);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(displayio_group_sort_obj, 1, displayio_group_obj_sort);

static ql_obj_t displayio_group_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    uint16_t len = (uint16_t)common_hal_displayio_group_get_len(bk_self<displayio_group_t>(self_in));
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(len != 0);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT(len);
        default:
            // A null object tells the runtime that the operator is not supported.
            return QL_OBJ_NULL;
    }
}

// One slot serves reading, assignment and deletion, told apart by value: the sentinel means read,
// null means delete, and anything else is the layer to store. The index is resolved before that
// choice, so a bad position raises in the same way for all three.
static ql_obj_t displayio_group_subscr(ql_obj_t self_in, ql_obj_t index_obj, ql_obj_t value) {
    displayio_group_t *self = bk_self<displayio_group_t>(self_in);
    if (ql_obj_is_type(index_obj, &ql_type_slice)) {
        ql_raise_NotImplementedError(QL_MSG(slices_not_supported));
    }
    size_t index = member_index(self, index_obj);
    if (value == QL_OBJ_SENTINEL) {
        return common_hal_displayio_group_get(self, index);
    }
    if (value == QL_OBJ_NULL) {
        // Deletion is a pop whose returned layer is dropped.
        common_hal_displayio_group_pop(self, index);
    } else {
        common_hal_displayio_group_set(self, index, value);
    }
    return ql_const_none;
}

static const ql_rom_map_elem_t displayio_group_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_hidden), QL_ROM_PTR(&displayio_group_hidden_obj)},
    {QL_ROM_QSTR(QL_QSTR_scale), QL_ROM_PTR(&displayio_group_scale_obj)},
    {QL_ROM_QSTR(QL_QSTR_x), QL_ROM_PTR(&displayio_group_x_obj)},
    {QL_ROM_QSTR(QL_QSTR_y), QL_ROM_PTR(&displayio_group_y_obj)},
    {QL_ROM_QSTR(QL_QSTR_append), QL_ROM_PTR(&displayio_group_append_obj)},
    {QL_ROM_QSTR(QL_QSTR_insert), QL_ROM_PTR(&displayio_group_insert_obj)},
    {QL_ROM_QSTR(QL_QSTR_index), QL_ROM_PTR(&displayio_group_index_obj)},
    {QL_ROM_QSTR(QL_QSTR_pop), QL_ROM_PTR(&displayio_group_pop_obj)},
    {QL_ROM_QSTR(QL_QSTR_remove), QL_ROM_PTR(&displayio_group_remove_obj)},
    {QL_ROM_QSTR(QL_QSTR_sort), QL_ROM_PTR(&displayio_group_sort_obj)},
};
static QL_DEFINE_CONST_DICT(displayio_group_locals_dict, displayio_group_locals_dict_table);

// Iteration has no iterator of its own: the generic one calls the subscript slot with 0, 1, 2 and
// so on until the index is refused. Layers added or removed during a loop therefore affect what
// the loop sees.
QL_DEFINE_CONST_OBJ_TYPE(displayio_group_type, QL_QSTR_Group, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         displayio_group_make_new, unary_op, displayio_group_unary_op, subscr, displayio_group_subscr,
                         iter, ql_obj_generic_subscript_getiter, locals_dict, &displayio_group_locals_dict);

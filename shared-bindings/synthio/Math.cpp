// synthio.Math(operation, a, b=0, c=1): a block over three inputs; each
// MathOperation member called with (a, b=0, c=1) builds one.
#include "shared-bindings/synthio/Math.h"

#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/slot_property.h"
#include "shared-bindings/util/enum.h"
#include "shared-bindings/util/kit.h"

// Provides a block that combines three inputs under a selectable operation, and an enumeration
// whose members double as constructors. Calling Math and calling a member both fill the same
// four-entry argument array and end in new_math, which allocates the record and applies the
// properties. This table fixes the order of that array and also drives printing. Evaluation goes
// through math_proto to the shared module's tick function, and the value property reads the stored
// result.
static const ql_arg_t math_properties[] = {
    {QL_QSTR_operation, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_a, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_b, QL_ARG_OBJ, {.u_obj = QL_OBJ_NEW_SMALL_INT(0)}},
    {QL_QSTR_c, QL_ARG_OBJ, {.u_obj = QL_OBJ_NEW_SMALL_INT(1)}},
};

// A new Math: stamped with the current tick, so its value reads 0.0 until a
// later tick evaluates it.
static ql_obj_t new_math(const ql_arg_val_t *vals) {
    auto self = ql_obj_malloc<synthio_math_obj_t>(&synthio_math_type);
    // The opposite of the LFO constructor, which sets the stamp one tick back to force an
    // evaluation at once.
    self->base.last_tick = synthio_global_tick;
    ql_obj_t self_obj = QL_OBJ_FROM_PTR(self);
    // All four rows go through the helper, the operation included, because here it has a setter.
    // That setter also converts the member to its number.
    properties_construct_helper(self_obj, math_properties, vals, QL_ARRAY_SIZE(math_properties));
    return self_obj;
}

static ql_obj_t synthio_math_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const ql_obj_t *all_args) {
    ql_arg_val_t args[QL_ARRAY_SIZE(math_properties)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(math_properties), math_properties, args);
    return new_math(args);
}

// The object being called is itself the operation. MathOperation.SUM(2, 3) fills the array with
// SUM, 2, 3 and the default 1, the same as Math(MathOperation.SUM, 2, 3).
static ql_obj_t mathop_call(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *all_args) {
    ql_arg_val_t args[QL_ARRAY_SIZE(math_properties)];
    args[0].u_obj = fun;
    // Table and values both start one row later and the count drops to 3, so a, b and c land in
    // entries 1 to 3. This relies on operation staying in row 0.
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(math_properties) - 1, math_properties + 1,
                              args + 1);
    return new_math(args);
}

// The slot is an array element instead of a named field; the index ties each public name to its
// place in inputs, which has to agree with what the tick function expects.
#define MATH_INPUT(index, name) SYNTHIO_SLOT_PROPERTY(synthio_math, synthio_math_obj_t, inputs[index], name)
MATH_INPUT(0, a);
MATH_INPUT(1, b);
MATH_INPUT(2, c);

static ql_obj_t synthio_math_get_operation(synthio_math_obj_t *self) {
    // The record keeps a plain number, which is mapped back to the member object on each read.
    return bk_enum_find(&synthio_math_operation_type, self->operation);
}
static void synthio_math_set_operation(synthio_math_obj_t *self, ql_obj_t value) {
    // The conversion comes before the store, so a value that is not a MathOperation member raises
    // and the old operation stays. The new one is not evaluated here; value keeps its last result
    // until the block is next evaluated.
    self->operation = (synthio_math_operation_t)bk_enum_value(&synthio_math_operation_type, value, QL_QSTR_operation);
}
BK_GETSET(synthio_math_operation_obj, synthio_math_get_operation, synthio_math_set_operation);

// Has no setter and does not evaluate the block.
SYNTHIO_GETTER(synthio_math, synthio_math_obj_t, value, ql_obj_new_float(self->base.value));

static void synthio_math_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    properties_print_helper(print, self_in, math_properties, QL_ARRAY_SIZE(math_properties));
}

// Lets a Math serve as a block, for instance as an input of another Math or of an LFO.
static const synthio_block_proto_t math_proto = {QL_QSTR_protocol_synthio_block, common_hal_synthio_math_tick};

static const ql_rom_map_elem_t synthio_math_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_a), QL_ROM_PTR(&synthio_math_a_obj)},
    {QL_ROM_QSTR(QL_QSTR_b), QL_ROM_PTR(&synthio_math_b_obj)},
    {QL_ROM_QSTR(QL_QSTR_c), QL_ROM_PTR(&synthio_math_c_obj)},
    {QL_ROM_QSTR(QL_QSTR_operation), QL_ROM_PTR(&synthio_math_operation_obj)},
    {QL_ROM_QSTR(QL_QSTR_value), QL_ROM_PTR(&synthio_math_value_obj)},
};
static QL_DEFINE_CONST_DICT(synthio_math_locals_dict, synthio_math_locals_table);

// The protocol slot carries the tick function, and the accessor flag is what makes a, b, c,
// operation and value behave as properties.
QL_DEFINE_CONST_OBJ_TYPE(synthio_math_type, QL_QSTR_Math, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         synthio_math_make_new, print, synthio_math_print, protocol, &math_proto, locals_dict,
                         &synthio_math_locals_dict);

// MathOperation: its members, callable as constructors of a Math.
#define MATH_OP(member, name) \
    static BK_ENUM_MEMBER(mathop_##member##_obj, synthio_math_operation_type, OP_##member, name)
// Expands to the object mathop_SUM_obj holding OP_SUM. A new operation needs its OP_ constant, a
// line here and a row in the table below, besides its arithmetic in the shared module.
MATH_OP(SUM, QL_QSTR_SUM);
MATH_OP(ADD_SUB, QL_QSTR_ADD_SUB);
MATH_OP(PRODUCT, QL_QSTR_PRODUCT);
MATH_OP(MUL_DIV, QL_QSTR_MUL_DIV);
MATH_OP(SCALE_OFFSET, QL_QSTR_SCALE_OFFSET);
MATH_OP(OFFSET_SCALE, QL_QSTR_OFFSET_SCALE);
MATH_OP(LERP, QL_QSTR_LERP);
MATH_OP(CONSTRAINED_LERP, QL_QSTR_CONSTRAINED_LERP);
MATH_OP(DIV_ADD, QL_QSTR_DIV_ADD);
MATH_OP(ADD_DIV, QL_QSTR_ADD_DIV);
MATH_OP(MID, QL_QSTR_MID);
MATH_OP(MIN, QL_QSTR_MIN);
MATH_OP(MAX, QL_QSTR_MAX);
MATH_OP(ABS, QL_QSTR_ABS);

// Binds each name to its member object, so that MathOperation.SUM gives something that can be both
// passed to Math and called.
static const ql_rom_map_elem_t synthio_math_operation_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_SUM), QL_ROM_PTR(&mathop_SUM_obj)},     {QL_ROM_QSTR(QL_QSTR_ADD_SUB), QL_ROM_PTR(&mathop_ADD_SUB_obj)},          {QL_ROM_QSTR(QL_QSTR_PRODUCT), QL_ROM_PTR(&mathop_PRODUCT_obj)}, {QL_ROM_QSTR(QL_QSTR_MUL_DIV), QL_ROM_PTR(&mathop_MUL_DIV_obj)},
    {QL_ROM_QSTR(QL_QSTR_SCALE_OFFSET), QL_ROM_PTR(&mathop_SCALE_OFFSET_obj)}, {QL_ROM_QSTR(QL_QSTR_OFFSET_SCALE), QL_ROM_PTR(&mathop_OFFSET_SCALE_obj)}, {QL_ROM_QSTR(QL_QSTR_LERP), QL_ROM_PTR(&mathop_LERP_obj)},    {QL_ROM_QSTR(QL_QSTR_CONSTRAINED_LERP), QL_ROM_PTR(&mathop_CONSTRAINED_LERP_obj)},
    {QL_ROM_QSTR(QL_QSTR_DIV_ADD), QL_ROM_PTR(&mathop_DIV_ADD_obj)}, {QL_ROM_QSTR(QL_QSTR_ADD_DIV), QL_ROM_PTR(&mathop_ADD_DIV_obj)},          {QL_ROM_QSTR(QL_QSTR_MID), QL_ROM_PTR(&mathop_MID_obj)},     {QL_ROM_QSTR(QL_QSTR_MIN), QL_ROM_PTR(&mathop_MIN_obj)},
    {QL_ROM_QSTR(QL_QSTR_MAX), QL_ROM_PTR(&mathop_MAX_obj)},     {QL_ROM_QSTR(QL_QSTR_ABS), QL_ROM_PTR(&mathop_ABS_obj)},
};
static QL_DEFINE_CONST_DICT(synthio_math_operation_locals_dict, synthio_math_operation_locals_table);

static void mathop_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    // The module name is passed in so that the printed form can include it.
    bk_enum_obj_print_helper(QL_QSTR_synthio, print, self_in);
}

// Written out slot by slot, where FilterMode uses BK_DEFINE_ENUM_TYPE, because this type also
// carries a call slot. That slot is what makes the members callable. No accessor flag is set, as
// the table holds plain objects and no properties.
QL_DEFINE_CONST_OBJ_TYPE(synthio_math_operation_type, QL_QSTR_MathOperation, QL_TYPE_FLAG_NONE, print, mathop_print,
                         call, mathop_call, locals_dict, &synthio_math_operation_locals_dict);

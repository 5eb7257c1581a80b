// keypad.Event: made by the queues, or by a program (to compare with, or to
// fill with get_into); equality and hash look at the key and the direction
// only, never the timestamp.
#include "shared-bindings/keypad/Event.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"
#include "supervisor/shared/tick.h"

// Binds the key event type to Python. A constructor call checks its arguments and fills in the
// current time when none is given; the getters, printing, equality and hash then read the stored
// event. Equality and hash must keep to the same two values, key number and direction, or events
// would misbehave in sets and dicts. The four properties come from one macro that varies only in
// the field name and the function turning the C value into an object.
static keypad_event_obj_t *native_event(ql_obj_t self_in) {
    return bk_self<keypad_event_obj_t>(self_in);
}

static ql_obj_t keypad_event_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *all_args) {
    enum { ARG_key_number, ARG_pressed, ARG_timestamp };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_key_number, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_pressed, QL_ARG_BOOL, {.u_bool = true}},
        {QL_QSTR_timestamp, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Negative numbers are refused before the cast, which would otherwise turn them into huge
    // unsigned ones. No upper limit is set here, and since 16 bits are kept, 65537 is stored as
    // key 1.
    ql_uint_t key_number = (ql_uint_t)ql_arg_validate_int_min(args[ARG_key_number].u_int, 0, QL_QSTR_key_number);
    ql_obj_t timestamp = args[ARG_timestamp].u_obj;
    // None means "now"; the tick count is already an object and is stored without further boxing.
    if (timestamp == ql_const_none) {
        timestamp = supervisor_ticks_ms();
    } else {
        // The converted number is dropped: the call is made only for the error it raises, and the
        // caller's own object is what gets stored.
        ql_obj_get_int_truncated(timestamp);  // an int, else TypeError
    }
    keypad_event_obj_t *self = ql_obj_malloc<keypad_event_obj_t>(&keypad_event_type);
    common_hal_keypad_event_construct(self, key_number, args[ARG_pressed].u_bool, timestamp);
    return QL_OBJ_FROM_PTR(self);
}

static void keypad_event_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    keypad_event_obj_t *self = native_event(self_in);
    // Prints, for example, <Event: key_number 3 pressed>. The timestamp does not appear, so events
    // that print alike may differ in time.
    ql_printf(print, "<Event: key_number %d %q>", (int)common_hal_keypad_event_get_key_number(self),
              (qstr)(common_hal_keypad_event_get_pressed(self) ? QL_QSTR_pressed : QL_QSTR_released));
}

static ql_obj_t keypad_event_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    if (op != QL_BINARY_OP_EQUAL) {
        return QL_OBJ_NULL;
    }
    // This test has to come before the right operand is read as an event; any other type simply
    // compares unequal.
    if (!ql_obj_is_type(rhs, &keypad_event_type)) {
        return ql_const_false;
    }
    keypad_event_obj_t *a = native_event(lhs);
    keypad_event_obj_t *b = native_event(rhs);
    return ql_obj_new_bool(a->key_number == b->key_number && a->pressed == b->pressed);
}

static ql_obj_t keypad_event_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    if (op != QL_UNARY_OP_HASH) {
        return QL_OBJ_NULL;
    }
    keypad_event_obj_t *self = native_event(self_in);
    // The direction adds 32768 to the key number: key 3 hashes to 32771 when pressed and to 3 when
    // released. Key 32771 released also gives 32771, which is allowed, since equality still tells
    // the two apart.
    return QL_OBJ_NEW_SMALL_INT((common_hal_keypad_event_get_pressed(self) ? 1 << 15 : 0) +
                                common_hal_keypad_event_get_key_number(self));
}

// Produces a getter function, its function object and a property for one field. The name must
// match a common_hal_keypad_event_get_ function, and box turns that function's result into an
// object. The last line has no semicolon, so each use supplies it.
#define EVENT_GETTER(name, box)                                                                         \
    static ql_obj_t keypad_event_get_##name(ql_obj_t self_in) {                                        \
        return box(common_hal_keypad_event_get_##name(native_event(self_in)));                         \
    }                                                                                                  \
    static QL_DEFINE_CONST_FUN_OBJ_1(keypad_event_get_##name##_obj, keypad_event_get_##name);          \
    static BK_PROPERTY_GETTER(keypad_event_##name##_obj, &keypad_event_get_##name##_obj)

// Returns its argument unchanged: the timestamp is already an object, and this lets it go through
// the same macro as the fields that need converting.
static ql_obj_t box_timestamp(ql_obj_t timestamp) {
    return timestamp;
}

EVENT_GETTER(key_number, QL_OBJ_NEW_SMALL_INT);
EVENT_GETTER(pressed, ql_obj_new_bool);
EVENT_GETTER(released, ql_obj_new_bool);
EVENT_GETTER(timestamp, box_timestamp);

static const ql_rom_map_elem_t keypad_event_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_key_number), QL_ROM_PTR(&keypad_event_key_number_obj)},
    {QL_ROM_QSTR(QL_QSTR_pressed), QL_ROM_PTR(&keypad_event_pressed_obj)},
    {QL_ROM_QSTR(QL_QSTR_released), QL_ROM_PTR(&keypad_event_released_obj)},
    {QL_ROM_QSTR(QL_QSTR_timestamp), QL_ROM_PTR(&keypad_event_timestamp_obj)},
};
static QL_DEFINE_CONST_DICT(keypad_event_locals_dict, keypad_event_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(keypad_event_type, QL_QSTR_Event, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         keypad_event_make_new, print, keypad_event_print, unary_op, keypad_event_unary_op,
                         binary_op, keypad_event_binary_op, locals_dict, &keypad_event_locals_dict);

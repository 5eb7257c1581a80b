// keypad.EventQueue: get, get_into (no allocation), clear and overflowed;
// len and truth count the queued events; select.poll sees it readable while
// it holds one.
#include "shared-bindings/keypad/EventQueue.h"

#include <cerrno>

#include "py/argcheck.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/keypad/Event.h"
#include "shared-bindings/util/kit.h"

// Lets a program drain and watch a queue of key events. Events leave through get, which makes a
// new Event, or get_into, which refills one the caller owns and so suits loops that should not
// allocate. Length, truth and polling all ask the queue for its current length, so they agree on
// whether something is waiting.
static keypad_eventqueue_obj_t *native_queue(ql_obj_t self_in) {
    return bk_self<keypad_eventqueue_obj_t>(self_in);
}

static ql_obj_t keypad_eventqueue_get(ql_obj_t self_in) {
    return common_hal_keypad_eventqueue_get(native_queue(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(keypad_eventqueue_get_obj, keypad_eventqueue_get);

static ql_obj_t keypad_eventqueue_get_into(ql_obj_t self_in, ql_obj_t event_in) {
    // The argument is treated as an event structure right after this and written to, so any other
    // type must be stopped here.
    ql_arg_validate_type(event_in, &keypad_event_type, QL_QSTR_event);
    return ql_obj_new_bool(
        common_hal_keypad_eventqueue_get_into(native_queue(self_in), ql_obj_to_ptr<keypad_event_obj_t>(event_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_2(keypad_eventqueue_get_into_obj, keypad_eventqueue_get_into);

static ql_obj_t keypad_eventqueue_clear(ql_obj_t self_in) {
    common_hal_keypad_eventqueue_clear(native_queue(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(keypad_eventqueue_clear_obj, keypad_eventqueue_clear);

static ql_obj_t keypad_eventqueue_get_overflowed(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_keypad_eventqueue_get_overflowed(native_queue(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(keypad_eventqueue_get_overflowed_obj, keypad_eventqueue_get_overflowed);

// A getter without a setter: a program can read overflowed but not assign to it.
static BK_PROPERTY_GETTER(keypad_eventqueue_overflowed_obj, &keypad_eventqueue_get_overflowed_obj);

static ql_obj_t keypad_eventqueue_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    // One length serves both operations: with three events queued, len gives 3 and truth gives
    // True; an empty queue gives 0 and False.
    uint16_t len = (uint16_t)common_hal_keypad_eventqueue_get_length(native_queue(self_in));
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(len != 0);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT(len);
        default:
            return QL_OBJ_NULL;
    }
}

static ql_uint_t keypad_eventqueue_ioctl(ql_obj_t self_in, ql_uint_t request, uintptr_t arg, int *errcode) {
    // Polling is the only request supported; any other sets EINVAL and reports a stream error.
    if (request != QL_STREAM_POLL) {
        *errcode = EINVAL;
        return QL_STREAM_ERROR;
    }
    // Readable is reported only if the caller asked about it and an event is queued. Other
    // requested conditions, such as writable, are never reported.
    bool readable = (arg & QL_STREAM_POLL_RD) && common_hal_keypad_eventqueue_get_length(native_queue(self_in)) > 0;
    return readable ? QL_STREAM_POLL_RD : 0;
}

// The ioctl is the one function filled in, so the queue can be polled like a stream, but its
// events are fetched with get or get_into.
static const ql_stream_p_t keypad_eventqueue_p = {0, nullptr, nullptr, keypad_eventqueue_ioctl, 0, 0, 0, 0};

static const ql_rom_map_elem_t keypad_eventqueue_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_clear), QL_ROM_PTR(&keypad_eventqueue_clear_obj)},
    {QL_ROM_QSTR(QL_QSTR_get), QL_ROM_PTR(&keypad_eventqueue_get_obj)},
    {QL_ROM_QSTR(QL_QSTR_get_into), QL_ROM_PTR(&keypad_eventqueue_get_into_obj)},
    {QL_ROM_QSTR(QL_QSTR_overflowed), QL_ROM_PTR(&keypad_eventqueue_overflowed_obj)},
};
static QL_DEFINE_CONST_DICT(keypad_eventqueue_locals_dict, keypad_eventqueue_locals_dict_table);

// No make_new is given, so calling the class does not create a queue; a program works with the
// queue that belongs to a scanner.
QL_DEFINE_CONST_OBJ_TYPE(keypad_eventqueue_type, QL_QSTR_EventQueue, QL_TYPE_FLAG_ACCESSOR_MEMBERS, unary_op,
                         keypad_eventqueue_unary_op, protocol, &keypad_eventqueue_p, locals_dict,
                         &keypad_eventqueue_locals_dict);

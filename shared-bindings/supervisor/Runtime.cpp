// supervisor.runtime: a type with properties only and its one constant
// instance.
#include "shared-bindings/supervisor/Runtime.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "shared-bindings/util/enum.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/supervisor/Runtime.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"

// Exposes supervisor state to Python as properties of a single constant object, which holds
// nothing beyond its type. The macros generate a getter, an optional setter and a property object
// for each name, and the locals table publishes the result. An access checks the type of self and
// then calls the supervisor or the shared module, answers with a constant, or raises
// NotImplementedError. Within each group the accessors must be expanded before the property, which
// takes their addresses.
const super_runtime_obj_t common_hal_supervisor_runtime_obj = {{&supervisor_runtime_type}};

// A property over a getter (and a setter, or None for read-only).  The
// accessors read no record, but like every binding they refuse a self of
// another type.
#define RUNTIME_PROPERTY(name, setter)                                             \
    static const ql_obj_property_t supervisor_runtime_##name##_obj = {             \
        {&ql_type_property},                                                       \
        {QL_OBJ_FROM_PTR(&supervisor_runtime_get_##name##_obj), (setter), ql_const_none}}
// The body must itself return or raise, since nothing follows it. The bk_self call is made for its
// check alone and its result is dropped. Commas in a body have to sit inside parentheses, or the
// preprocessor would split it into further arguments.
#define RUNTIME_GETTER(name, body)                                                 \
    static ql_obj_t supervisor_runtime_get_##name(ql_obj_t self_in) {              \
        bk_self<const super_runtime_obj_t>(self_in);                               \
        body;                                                                      \
    }                                                                              \
    static QL_DEFINE_CONST_FUN_OBJ_1(supervisor_runtime_get_##name##_obj, supervisor_runtime_get_##name)
// Unlike the getter macro, this one supplies the return of None, so the body is a plain statement
// that uses the parameter called value.
#define RUNTIME_SETTER(name, body)                                                 \
    static ql_obj_t supervisor_runtime_set_##name(ql_obj_t self_in, ql_obj_t value) { \
        bk_self<const super_runtime_obj_t>(self_in);                               \
        body;                                                                      \
        return ql_const_none;                                                      \
    }                                                                              \
    static QL_DEFINE_CONST_FUN_OBJ_2(supervisor_runtime_set_##name##_obj, supervisor_runtime_set_##name)
// Usable only after RUNTIME_SETTER for the same name, which defines the function object taken
// here.
#define SETTER_OBJ(name) QL_OBJ_FROM_PTR(&supervisor_runtime_set_##name##_obj)

// The board has no USB.
RUNTIME_GETTER(usb_connected, return ql_const_false);
RUNTIME_PROPERTY(usb_connected, ql_const_none);

// The call in the body reaches the supervisor's function of this name, because the generated
// getter carries a longer, prefixed name.
RUNTIME_GETTER(serial_connected, return ql_obj_new_bool(serial_connected()));
RUNTIME_PROPERTY(serial_connected, ql_const_none);

RUNTIME_GETTER(serial_bytes_available, return ql_obj_new_int_from_uint(serial_bytes_available()));
RUNTIME_PROPERTY(serial_bytes_available, ql_const_none);

// The reason is fetched on each read and mapped to its member object, so a program can compare the
// result with supervisor.RunReason.STARTUP and the like.
RUNTIME_GETTER(run_reason, return bk_enum_find(&supervisor_run_reason_type, supervisor_get_run_reason()));
RUNTIME_PROPERTY(run_reason, ql_const_none);

// The attribute exists, but reading it raises. No return is needed because the raise leaves the
// getter.
RUNTIME_GETTER(safe_mode_reason, ql_raise_NotImplementedError(QL_NO_MSG));
RUNTIME_PROPERTY(safe_mode_reason, ql_const_none);

RUNTIME_GETTER(autoreload, return ql_obj_new_bool(autoreload_is_enabled()));
// Python truth decides: 0, None or an empty list turns autoreload off, while a non-empty string
// such as "off" turns it on.
RUNTIME_SETTER(autoreload, ql_obj_is_true(value) ? autoreload_enable() : autoreload_disable());
RUNTIME_PROPERTY(autoreload, SETTER_OBJ(autoreload));

RUNTIME_GETTER(ble_workflow, return ql_const_false);
// Assigning raises whatever the value, even False, which is what the getter reports.
RUNTIME_SETTER(ble_workflow, ql_raise_NotImplementedError(QL_NO_MSG));
RUNTIME_PROPERTY(ble_workflow, SETTER_OBJ(ble_workflow));

RUNTIME_GETTER(rgb_status_brightness, return QL_OBJ_NEW_SMALL_INT(get_status_brightness()));
// The range is checked before the narrowing cast, so 256 raises instead of wrapping to 0, and -1
// raises instead of becoming 255. Both ends, 0 and 255, are accepted.
RUNTIME_SETTER(rgb_status_brightness,
               set_status_brightness((uint8_t)ql_arg_validate_int_range(ql_obj_get_int(value), 0, 255,
                                                                        QL_QSTR_brightness)));
RUNTIME_PROPERTY(rgb_status_brightness, SETTER_OBJ(rgb_status_brightness));

RUNTIME_GETTER(display, return common_hal_supervisor_runtime_get_display());
// The object is handed on as it came; this binding makes no check of its own on the value.
RUNTIME_SETTER(display, common_hal_supervisor_runtime_set_display(value));
RUNTIME_PROPERTY(display, SETTER_OBJ(display));

RUNTIME_GETTER(audio, return common_hal_supervisor_runtime_get_audio());
RUNTIME_PROPERTY(audio, ql_const_none);

// A property defined above can be reached from Python only through its row here.
static const ql_rom_map_elem_t supervisor_runtime_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_usb_connected), QL_ROM_PTR(&supervisor_runtime_usb_connected_obj)},
    {QL_ROM_QSTR(QL_QSTR_serial_connected), QL_ROM_PTR(&supervisor_runtime_serial_connected_obj)},
    {QL_ROM_QSTR(QL_QSTR_serial_bytes_available), QL_ROM_PTR(&supervisor_runtime_serial_bytes_available_obj)},
    {QL_ROM_QSTR(QL_QSTR_run_reason), QL_ROM_PTR(&supervisor_runtime_run_reason_obj)},
    {QL_ROM_QSTR(QL_QSTR_safe_mode_reason), QL_ROM_PTR(&supervisor_runtime_safe_mode_reason_obj)},
    {QL_ROM_QSTR(QL_QSTR_autoreload), QL_ROM_PTR(&supervisor_runtime_autoreload_obj)},
    {QL_ROM_QSTR(QL_QSTR_ble_workflow), QL_ROM_PTR(&supervisor_runtime_ble_workflow_obj)},
    {QL_ROM_QSTR(QL_QSTR_rgb_status_brightness), QL_ROM_PTR(&supervisor_runtime_rgb_status_brightness_obj)},
    {QL_ROM_QSTR(QL_QSTR_display), QL_ROM_PTR(&supervisor_runtime_display_obj)},
    {QL_ROM_QSTR(QL_QSTR_audio), QL_ROM_PTR(&supervisor_runtime_audio_obj)},
};
static QL_DEFINE_CONST_DICT(supervisor_runtime_locals, supervisor_runtime_locals_table);

// The accessor flag makes attribute access run the getters and setters instead of handing out the
// property objects. No make_new is given, so programs have no constructor for a second instance.
QL_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, QL_QSTR_Runtime, QL_TYPE_FLAG_ACCESSOR_MEMBERS, locals_dict,
                         &supervisor_runtime_locals);

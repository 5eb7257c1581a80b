// Status_Bar: the console and display switches of the status bar, as
// properties of its one instance.
#include "shared-bindings/supervisor/StatusBar.h"

#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/runtime.h"

// Publishes two switches, console and display, as readable and writable Python properties.
// STATUS_BAR_SWITCH generates the getter, setter and property object for one switch. Both
// accessors first turn self into the native record here, which refuses an object of another type,
// and then call the shared module's function for that switch. The locals table makes the two
// properties visible on the type.
static supervisor_status_bar_obj_t *native_status_bar(ql_obj_t self_in) {
    return bk_checked<supervisor_status_bar_obj_t>(self_in);
}

// A bool property over the shared module's getter and setter of one switch;
// the setter takes any object's truth value.
#define STATUS_BAR_SWITCH(name)                                                                               \
    static ql_obj_t supervisor_status_bar_get_##name(ql_obj_t self_in) {                                      \
        return ql_obj_new_bool(shared_module_supervisor_status_bar_get_##name(native_status_bar(self_in)));   \
    }                                                                                                         \
    static QL_DEFINE_CONST_FUN_OBJ_1(supervisor_status_bar_get_##name##_obj, supervisor_status_bar_get_##name); \
    static ql_obj_t supervisor_status_bar_set_##name(ql_obj_t self_in, ql_obj_t state_in) {                   \
        shared_module_supervisor_status_bar_set_##name(native_status_bar(self_in), ql_obj_is_true(state_in)); \
        return ql_const_none;                                                                                 \
    }                                                                                                         \
    static QL_DEFINE_CONST_FUN_OBJ_2(supervisor_status_bar_set_##name##_obj, supervisor_status_bar_set_##name); \
    static const ql_obj_property_t supervisor_status_bar_##name##_obj = {                                     \
        {&ql_type_property},                                                                                  \
        {QL_OBJ_FROM_PTR(&supervisor_status_bar_get_##name##_obj),                                            \
         QL_OBJ_FROM_PTR(&supervisor_status_bar_set_##name##_obj), ql_const_none}}

// Expands to calls of shared_module_supervisor_status_bar_get_console and its set counterpart, so
// a further switch needs such a pair in the shared module as well as a row in the table below.
// Assigning 0 passes false; assigning any non-empty string passes true.
STATUS_BAR_SWITCH(console);
STATUS_BAR_SWITCH(display);

static const ql_rom_map_elem_t supervisor_status_bar_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_console), QL_ROM_PTR(&supervisor_status_bar_console_obj)},
    {QL_ROM_QSTR(QL_QSTR_display), QL_ROM_PTR(&supervisor_status_bar_display_obj)},
};
static QL_DEFINE_CONST_DICT(supervisor_status_bar_locals_dict, supervisor_status_bar_locals_dict_table);

// The accessor flag is needed for the properties to act on reads and writes. With no make_new
// slot, the type offers programs no constructor.
QL_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, QL_QSTR_Status_Bar, QL_TYPE_FLAG_ACCESSOR_MEMBERS, locals_dict,
                         &supervisor_status_bar_locals_dict);

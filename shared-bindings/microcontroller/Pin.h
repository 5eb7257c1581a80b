// The board's pin objects and the validators every module that takes pins
// calls before it claims anything.  The pins themselves and the table of
// their names are the generated board definition's; whether a pin is in use
// is the port's (common_hal_mcu_pin_is_free).
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/util/record_type.h"

// A package pin; 0xFFFF means not connected.
struct mcu_pin_obj_t {
    ql_obj_base_t base;
    uint16_t package_pin;
};
constexpr uint16_t MCU_PIN_NOT_CONNECTED = 0xFFFF;

extern const ql_obj_type_t mcu_pin_type;
BK_TYPE_OF(mcu_pin_obj_t, mcu_pin_type);

// The `microcontroller.pin` names of every pin, P_00 first, and the module
// that holds them (generated board definition).
extern const ql_rom_map_elem_t mcu_pin_globals_table[];
extern const size_t mcu_pin_globals_count;
extern const ql_obj_dict_t mcu_pin_globals;

// The pin, or TypeError "%q must be of type %q, not %q".
const mcu_pin_obj_t *validate_obj_is_pin(ql_obj_t obj, qstr arg_name);
// The same for an element of a sequence named arg_name.
const mcu_pin_obj_t *validate_obj_is_pin_in(ql_obj_t obj, qstr arg_name);
// A pin that is not in use: as validate_obj_is_pin, then assert_pin_free.
const mcu_pin_obj_t *validate_obj_is_free_pin(ql_obj_t obj, qstr arg_name);
// None gives null; otherwise as validate_obj_is_free_pin.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ql_obj_t obj, qstr arg_name);
// ValueError "%q in use" naming the pin, unless it is null, None or free.
void assert_pin_free(const mcu_pin_obj_t *pin);
// Every item a pin and no pin twice; the last pin validated (or null).
const mcu_pin_obj_t *validate_no_duplicate_pins(ql_obj_t seq, qstr arg_name);
// Both sequences as above and no pin in both; the length of seq1.
size_t validate_no_duplicate_pins_2(ql_obj_t seq1, ql_obj_t seq2, qstr arg_name1, qstr arg_name2);

QL_NORETURN void raise_ValueError_invalid_pin(void);
QL_NORETURN void raise_ValueError_invalid_pins(void);

// The pin's name: its first row in the board table (package none, module
// "board"), else its `microcontroller.pin` row (package "microcontroller",
// module "pin").  The outputs stay untouched for a pin in neither table.
void get_pin_name(const mcu_pin_obj_t *pin, qstr *package, qstr *module, qstr *name);
void shared_bindings_microcontroller_pin_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind);

// The port's answer: true for a null pin, else whether no claim holds it.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);

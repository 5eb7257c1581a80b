// The DigitalInOut objects of the scanner kinds: all pins claimed or none.
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/keypad/__init__.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/translate/translate.h"

// Wraps each pin in a DigitalInOut object and gives the pins back again. Claiming is all or
// nothing: when one pin cannot be constructed, those already stored in dios are released before
// the ValueError is raised. The release functions skip none and null, so a field that holds no pin
// can be passed to them too.
void keypad_claim_pins(size_t n, const mcu_pin_obj_t *const *pins, ql_obj_t *dios, bool use_gc_allocator) {
    for (size_t i = 0; i < n; i++) {
        digitalio_digitalinout_obj_t *dio =
            use_gc_allocator ? ql_obj_malloc<digitalio_digitalinout_obj_t>(&digitalio_digitalinout_type)
                             : static_cast<digitalio_digitalinout_obj_t *>(ql_obj_port_malloc_helper(
                                   sizeof(digitalio_digitalinout_obj_t), &digitalio_digitalinout_type));
        if (common_hal_digitalio_digitalinout_construct(dio, pins[i]) != DIGITALINOUT_OK) {
            // Only the entries below i hold a constructed pin: if the third pin fails, i is 2 and
            // dios[0] and dios[1] are released.
            for (size_t j = 0; j < i; j++) {
                keypad_release_pin(dios[j]);
            }
            ql_raise_ValueError_varg(QL_MSG(arg_in_use), (qstr)QL_QSTR_Pin);
        }
        dios[i] = QL_OBJ_FROM_PTR(dio);
    }
}

void keypad_release_pin(ql_obj_t dio) {
    if (dio != ql_const_none && dio != QL_OBJ_NULL) {
        common_hal_digitalio_digitalinout_deinit(ql_obj_to_ptr<digitalio_digitalinout_obj_t>(dio));
    }
}

void keypad_release_pins(ql_obj_t dios) {
    if (dios == ql_const_none || dios == QL_OBJ_NULL) {
        return;
    }
    // Past the check above, dios must be a tuple; its type is not tested.
    ql_obj_tuple_t *tuple = ql_obj_to_ptr<ql_obj_tuple_t>(dios);
    for (size_t i = 0; i < tuple->len; i++) {
        keypad_release_pin(tuple->items[i]);
    }
}

digitalio_digitalinout_obj_t *keypad_dio(ql_obj_t dios, size_t i) {
    return ql_obj_to_ptr<digitalio_digitalinout_obj_t>(ql_obj_to_ptr<ql_obj_tuple_t>(dios)->items[i]);
}

// The claims of pins for internal owners (see pins.h).
#include "shared-module/digitalio/pins.h"

#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

namespace {

// Claims pins for their owners as DigitalInOut objects, either allocated one by one or embedded in
// the owner. Both forms go through the port's construct call. A refusal comes back as null or
// false from the lower functions, and the claiming functions built on them turn it into one common
// ValueError. For an embedded object the type pointer is the only record of whether a pin is held,
// so claim and release both rewrite it.
QL_NORETURN void raise_pin_in_use(void) {
    ql_raise_ValueError_varg(QL_MSG(arg_in_use), (qstr)QL_QSTR_Pin);
}

} // namespace

// Returns null on refusal instead of raising, so each caller can choose its own error: the
// protocol names the argument, digitalio_claim_pins says the pin is in use.
digitalio_digitalinout_obj_t *digitalio_new_digitalinout(const mcu_pin_obj_t *pin, bool use_port_allocation) {
    digitalio_digitalinout_obj_t *self =
        use_port_allocation ? static_cast<digitalio_digitalinout_obj_t *>(ql_obj_port_malloc_helper(
                                  sizeof(digitalio_digitalinout_obj_t), &digitalio_digitalinout_type))
                            : ql_obj_malloc<digitalio_digitalinout_obj_t>(&digitalio_digitalinout_type);
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        // A collected-heap block is left to the collector.
        if (use_port_allocation) {
            brasswick_free_obj(QL_OBJ_FROM_PTR(self));
        }
        return nullptr;
    }
    return self;
}

void digitalio_claim_pins(size_t n, const mcu_pin_obj_t *const *pins, ql_obj_t *dios, bool use_gc_allocator) {
    // Read again after a jump, so kept in memory.
    volatile size_t claimed = 0;
    // With three pins of which the third is refused, claimed is 2 when the exception is raised, so
    // the undo step releases dios[0] and dios[1] and leaves the unfilled dios[2] alone.
    run_or_undo(
        [&] {
            while (claimed < n) {
                digitalio_digitalinout_obj_t *dio = digitalio_new_digitalinout(pins[claimed], !use_gc_allocator);
                if (dio == nullptr) {
                    raise_pin_in_use();
                }
                dios[claimed] = QL_OBJ_FROM_PTR(dio);
                // Counted only after the slot is filled, because the undo step reads every slot
                // below claimed.
                claimed = claimed + 1;
            }
        },
        [&] {
            for (size_t j = 0; j < claimed; j++) {
                digitalio_release_claimed_pin(dios[j]);
            }
        });
}

bool digitalio_try_claim_in_place(digitalio_digitalinout_obj_t *dio, const mcu_pin_obj_t *pin) {
    // A null pin stops the test before the port is called.
    bool claimed = pin != nullptr && common_hal_digitalio_digitalinout_construct(dio, pin) == DIGITALINOUT_OK;
    dio->base.type = claimed ? &digitalio_digitalinout_type : &ql_type_NoneType;
    return claimed;
}

void digitalio_claim_in_place(digitalio_digitalinout_obj_t *dio, const mcu_pin_obj_t *pin) {
    // False alone is not an error here, since a null pin gives it too; only a real pin that was
    // refused raises.
    if (!digitalio_try_claim_in_place(dio, pin) && pin != nullptr) {
        raise_pin_in_use();
    }
}

bool digitalio_holds_pin_in_place(const digitalio_digitalinout_obj_t *dio) {
    return dio->base.type.get() == &digitalio_digitalinout_type;
}

void digitalio_release_in_place(digitalio_digitalinout_obj_t *dio) {
    if (digitalio_holds_pin_in_place(dio)) {
        common_hal_digitalio_digitalinout_deinit(dio);
    }
    dio->base.type = &ql_type_NoneType;
}

void digitalio_release_claimed_pin(ql_obj_t dio) {
    if (dio != ql_const_none && dio != QL_OBJ_NULL) {
        common_hal_digitalio_digitalinout_deinit(ql_obj_to_ptr<digitalio_digitalinout_obj_t>(dio));
    }
}

void digitalio_release_claimed_pins(ql_obj_t dios) {
    if (dios == ql_const_none || dios == QL_OBJ_NULL) {
        return;
    }
    // The argument is read as a tuple without a check, so another kind of sequence must not be
    // passed.
    ql_obj_tuple_t *tuple = ql_obj_to_ptr<ql_obj_tuple_t>(dios);
    for (size_t i = 0; i < tuple->len; i++) {
        digitalio_release_claimed_pin(tuple->items[i]);
    }
}

// The one way internal owners take pins: software buses, the SD card
// driver, key scanners, display buses and audio outputs claim each pin as a
// DigitalInOut of their own and give it back only through here.
//
// A pin named by a program (a Pin, or None where allowed) goes through the
// digital-pin protocol with digitalio_claim_pin, which validates it and
// picks the heap by the owner's lifetime; digitalio_release_pin gives it
// back.  Pins the binding has already validated, claimed all or none, use
// digitalio_claim_pins and digitalio_release_claimed_pin(s).  A validated
// pin kept in a DigitalInOut inside its owner (a display's busy, reset,
// chip-select or backlight line, the status LED) uses
// digitalio_claim_in_place and digitalio_release_in_place.
#pragma once
#include <cstddef>

#include "py/gc.h"
#include "shared/runtime/undo_on_raise.h"
#include "shared-module/digitalio/DigitalInOutProtocol.h"
#include "supervisor/port_heap.h"

struct digitalio_digitalinout_obj_t;
struct mcu_pin_obj_t;

// A new DigitalInOut claiming `pin`, on the port heap or on the collected
// heap (without finaliser); null, its port-heap block given back, when the
// port refuses the claim.
digitalio_digitalinout_obj_t *digitalio_new_digitalinout(const mcu_pin_obj_t *pin, bool use_port_allocation);

// Takes `pin` for `owner` through the protocol: on the port heap when the
// owner would outlive the collected heap, so the pin is not swept under it.
// *owns tells whether the owner made the object.
inline ql_obj_t digitalio_claim_pin(const void *owner, ql_obj_t pin, qstr arg_name, bool allow_none, bool *owns) {
    bool port_allocation = !gc_alloc_possible() || !gc_ptr_on_heap(owner);
    return digitalinout_protocol_from_pin(pin, arg_name, allow_none, port_allocation, owns);
}

// Gives back a pin taken with digitalio_claim_pin: deinitialised and freed
// when the owner made it; one it does not own stays as it is.
inline void digitalio_release_pin(ql_obj_t pin, bool *owns) {
    if (*owns && pin != ql_const_none && pin != QL_OBJ_NULL) {
        digitalinout_deinit(pin);
        brasswick_free_obj(pin);
    }
    *owns = false;
}

// Claims n validated pins into dios, all or none: when one cannot be
// claimed, those already taken are released and ValueError "%q in use"
// (with "Pin") is raised.
// An allocation that fails half-way gives back the pins taken before it.
void digitalio_claim_pins(size_t n, const mcu_pin_obj_t *const *pins, ql_obj_t *dios, bool use_gc_allocator);
// Claims the pins as digitalio_claim_pins does, then runs build (the rest of
// an owner's construction); when build raises, the pins are released before
// the exception goes on, so a failed owner keeps no pin.
template <typename Build>
void digitalio_claim_pins_for(size_t n, const mcu_pin_obj_t *const *pins, ql_obj_t *dios, bool use_gc_allocator,
                              Build &&build);
// Releases a DigitalInOut from digitalio_claim_pins (None and null are
// skipped); the object itself stays for its owner's collector.
void digitalio_release_claimed_pin(ql_obj_t dio);
// The same for every item of a tuple of them (None and null skipped).
void digitalio_release_claimed_pins(ql_obj_t dios);

// Claims a validated pin into a DigitalInOut kept inside its owner, whose
// type then tells whether it holds the pin: DigitalInOut when claimed,
// None for a null pin or one the port refuses.  False unless claimed.
bool digitalio_try_claim_in_place(digitalio_digitalinout_obj_t *dio, const mcu_pin_obj_t *pin);
// The same for an owner that cannot do without the pin: a refused one
// raises ValueError "%q in use" (with "Pin").  A null pin is no claim.
void digitalio_claim_in_place(digitalio_digitalinout_obj_t *dio, const mcu_pin_obj_t *pin);
// Whether an in-place DigitalInOut holds its pin.
bool digitalio_holds_pin_in_place(const digitalio_digitalinout_obj_t *dio);
// Gives back the pin an in-place DigitalInOut holds, if any; its type
// becomes None, so a second release does nothing.
void digitalio_release_in_place(digitalio_digitalinout_obj_t *dio);

template <typename Build>
void digitalio_claim_pins_for(size_t n, const mcu_pin_obj_t *const *pins, ql_obj_t *dios, bool use_gc_allocator,
                              Build &&build) {
    digitalio_claim_pins(n, pins, dios, use_gc_allocator);
    run_or_undo(build, [&] {
        for (size_t i = 0; i < n; i++) {
            digitalio_release_claimed_pin(dios[i]);
        }
    });
}

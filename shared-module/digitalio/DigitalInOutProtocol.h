// The digital-pin protocol: how internal owners of pins (software buses,
// display buses, the SD card driver) turn a pin argument into a
// DigitalInOut they own, drive it and give it back.  Owners take and give
// back their pins with the helpers of shared-module/digitalio/pins.h.
//
// Ownership: ask for port allocation exactly when no collected heap runs or
// the owner does not lie on it, so a pin held past the VM is not swept.  On
// release, when the handle is not None and *owns_pin is set, call
// digitalinout_deinit, free it with brasswick_free_obj and clear the flag.
#pragma once
#include "py/obj.h"
#include "shared-bindings/digitalio/types.h"

// A new DigitalInOut on a free pin (None when allowed and given).  Raises
// ValueError "%q init failed" when the claim fails, TypeError "'%q' object
// does not support '%q'" for anything but a Pin (or an allowed None).
ql_obj_t digitalinout_protocol_from_pin(ql_obj_t pin_or_dio, qstr arg_name, bool allow_none,
                                        bool use_port_allocation, bool *out_owns_pin);
void digitalinout_deinit(ql_obj_t obj);
digitalinout_result_t digitalinout_switch_to_input(ql_obj_t obj, digitalio_pull_t pull);
digitalinout_result_t digitalinout_switch_to_output(ql_obj_t obj, bool value, digitalio_drive_mode_t drive_mode);
// 0 always.
int digitalinout_set_value(ql_obj_t obj, bool value);
int digitalinout_get_value(ql_obj_t obj, bool *value);

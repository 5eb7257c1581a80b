// Calls of a bus's Python methods by name (see bus_calls.h).
#include "shared-module/vandrell_bus_device/bus_calls.h"

#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"

// Runs a bus's methods by name through one array: the lookup fills its first two slots and the
// arguments follow, a keyword pair taking two words. Locking repeats such a call until it
// succeeds, and the error guard uses one to release the bus.
ql_obj_t bus_device_call(ql_obj_t bus, qstr method, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_obj_t call[2 + 12];
    size_t n_words = n_args + 2 * n_kw;
    assert(n_words <= 12);
    ql_load_method(bus, method, call);
    for (size_t i = 0; i < n_words; i++) {
        call[2 + i] = args[i];
    }
    return ql_call_method_n_kw(n_args, n_kw, call);
}

void bus_device_check_live(ql_obj_t bus) {
    if (ql_obj_is_type(bus, &busio_spi_type)) {
        validate_obj_is_spi_bus(bus, QL_QSTR_spi);
    }
}

void bus_device_lock(ql_obj_t bus) {
    ql_obj_t try_lock[2];
    ql_load_method(bus, QL_QSTR_try_lock, try_lock);
    for (;;) {
        // The looked-up pair is copied for each attempt, so the lookup itself stays intact.
        ql_obj_t call[2] = {try_lock[0], try_lock[1]};
        if (ql_obj_is_true(ql_call_method_n_kw(0, 0, call))) {
            return;
        }
        bus_device_check_live(bus);
        ql_event_handle_nowait();
    }
}

void bus_device_unlock_on_error(ql_obj_t bus, void (*fn)(void *ctx), void *ctx) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn(ctx);
        nlr_pop();
        return;
    }
    // Reached only after fn raised; unlocking precedes the jump because nlr_jump does not return.
    bus_device_call(bus, QL_QSTR_unlock, 0, 0, nullptr);
    nlr_jump(nlr.ret_val);
}

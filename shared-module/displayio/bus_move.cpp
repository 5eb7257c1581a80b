// The by-value move of a bus object into a display bus's record.
#include "shared-module/displayio/bus_move.h"

#include <cstring>

#include "py/gc.h"

namespace {

// Whether the object is the program's and still needs moving.
template <typename T>
bool must_move(T *bus, T *inline_bus) {
    return bus != nullptr && bus != inline_bus && gc_ptr_on_heap(bus);
}

} // namespace

void displayio_move_spi_bus(ql_ptr<busio_spi_obj_t> *bus, busio_spi_obj_t *inline_bus) {
    busio_spi_obj_t *program = bus->get();
    if (!must_move(program, inline_bus)) {
        return;
    }
    memcpy(static_cast<void *>(inline_bus), program, sizeof(*inline_bus));
    // The waiters and the transfer pointers belong to the run that ends.
    brasswick_async_lock_init(&inline_bus->async_spi.lock);
    inline_bus->async_spi.done = nullptr;
    inline_bus->done = false;
    inline_bus->sent = nullptr;
    inline_bus->sent_context = nullptr;
    *bus = inline_bus;
    common_hal_busio_spi_mark_deinit(program);
}

void displayio_move_i2c_bus(ql_ptr<busio_i2c_obj_t> *bus, busio_i2c_obj_t *inline_bus) {
    busio_i2c_obj_t *program = bus->get();
    if (!must_move(program, inline_bus)) {
        return;
    }
    memcpy(static_cast<void *>(inline_bus), program, sizeof(*inline_bus));
    // The mutex's wait queue would point into the old object.
    k_mutex_init(&inline_bus->mutex);
    inline_bus->has_lock = false;
    *bus = inline_bus;
    common_hal_busio_i2c_mark_deinit(program);
}

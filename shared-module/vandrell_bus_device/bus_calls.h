// Calls of a bus's Python methods by name, for the bus-device helpers.
#pragma once
#include <cstddef>

#include "py/obj.h"

// bus.method(*args, **kw): n_kw keyword pairs (interned name, value) follow
// the n_args positional arguments in `args`.
ql_obj_t bus_device_call(ql_obj_t bus, qstr method, size_t n_args, size_t n_kw, const ql_obj_t *args);
// Calls bus.try_lock() (looked up once) until it answers true; between
// attempts the background callbacks run and a pending exception is raised.
// A deinitialised busio.SPI raises the deinitialised error.
void bus_device_lock(ql_obj_t bus);
// The deinitialised ValueError for a deinitialised busio.SPI, whose try_lock
// answers false for ever rather than raising; other buses raise from their
// own members.
void bus_device_check_live(ql_obj_t bus);
// Runs fn(ctx); if it raises, bus.unlock() is called before the exception
// goes on.
void bus_device_unlock_on_error(ql_obj_t bus, void (*fn)(void *ctx), void *ctx);

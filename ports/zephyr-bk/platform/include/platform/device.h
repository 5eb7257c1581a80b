// The device model: every board device is a record found by its name, with
// its driver's operation table, its configuration, its state and an init
// function run once at boot, level by level.
//
// The platform's own devices are rows of one constant table (device.cpp);
// code outside the platform (the optional device libraries, the drivers)
// adds devices with DEVICE_DEFINE and start-up functions with SYS_INIT,
// constant records that the linker gathers (platform/linker_set.h), so
// nothing runs before main to add them.  Boot runs each level by priority,
// then by name, so the order never depends on the order the linker chose.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/linker_set.h"

enum init_level {
    INIT_PRE_KERNEL_1,  // before any thread runs (still on the main thread here)
    INIT_PRE_KERNEL_2,
    INIT_POST_KERNEL,  // the kernel and the system work queue run
    INIT_APPLICATION,  // just before the application's entry
    INIT_DEFERRED,     // not at boot: only when a user calls device_init
};

struct device_state {
    bool initialized;
    int init_res;  // the init function's result; the device is ready when 0
};

struct device {
    const char *name;
    const void *config;
    const void *api;
    struct device_state *state;
    void *data;
    int (*init)(const struct device *dev);
    enum init_level level;
    int prio;  // lower first within a level
};

// A start-up function: run at its level like a device's init, its result
// ignored.
struct sys_init_entry {
    int (*fn)(void);
    const char *name;  // orders it among the level's devices and functions of one priority
    enum init_level level;
    int prio;
};

// The device `sym`, named `dev_name` for lookup; it joins the set that boot
// and lookup read.
#define DEVICE_DEFINE(sym, dev_name, init_fn, data_ptr, config_ptr, lvl, priority, api_ptr)                      \
    static struct device_state sym##_state;                                                                    \
    extern const struct device sym = {(dev_name), (config_ptr), (api_ptr), &sym##_state, (data_ptr), (init_fn), \
                                      (lvl), (priority)};                                                      \
    LINKER_SET_ADD(device_records, const struct device, sym##_record, &sym)

// `fn` runs at boot at level `lvl`, priority `priority`.
#define SYS_INIT(fn, lvl, priority)                                                       \
    static const struct sys_init_entry sys_init_##fn = {(fn), #fn, (lvl), (priority)}; \
    LINKER_SET_ADD(sys_init_records, const struct sys_init_entry, sys_init_##fn##_record, &sys_init_##fn)

// The device of that name when it is ready, else null.
const struct device *device_get_binding(const char *name);
// The device of that name, ready or not; null when there is none.
const struct device *device_find(const char *name);
bool device_is_ready(const struct device *dev);
// Runs the device's init now: its result, or -EALREADY once it has run.
int device_init(const struct device *dev);

// Runs every device init and start-up function of `level` (boot only).
void z_sys_init_run_level(enum init_level level);

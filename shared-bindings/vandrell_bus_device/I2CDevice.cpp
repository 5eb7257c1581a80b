// vandrell_bus_device.i2c_device.I2CDevice: one device address on an I2C
// bus.  The transfers pass their ranges on by keyword, an end only when it
// is not the default, so the bus's own checks and defaults apply.
#include "shared-bindings/vandrell_bus_device/I2CDevice.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/util/i2c_transfer_args.h"
#include "shared-module/vandrell_bus_device/bus_calls.h"

// Gives scripts a device object that pairs an I2C bus object with one address. Construction stores
// the pair and, unless told not to, probes for the device. The context-manager methods lock on
// entry and unlock on exit, while the three transfer methods build an argument array and call a
// method of the stored bus object by name. The transfer code itself takes no lock, so that is left
// to the with block. Each method that needs the native object gets it through this checked
// conversion of self.
static vandrell_bus_device_i2cdevice_obj_t *native_i2c_device(ql_obj_t self_in) {
    return bk_checked<vandrell_bus_device_i2cdevice_obj_t>(self_in);
}

static ql_obj_t vandrell_bus_device_i2cdevice_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                       const ql_obj_t *all_args) {
    enum { ARG_i2c, ARG_device_address, ARG_probe };
    // The rows must stay in the order of the enum above, because the parsed values are read back
    // as args[ARG_...]. None is keyword only, so I2CDevice(bus, 0x40, False) skips the probe.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_i2c, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_device_address, QL_ARG_REQUIRED | QL_ARG_INT, {}},
        {QL_QSTR_probe, QL_ARG_BOOL, {.u_bool = true}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    auto self = ql_obj_malloc<vandrell_bus_device_i2cdevice_obj_t>(&vandrell_bus_device_i2cdevice_type);
    common_hal_vandrell_bus_device_i2cdevice_construct(self, args[ARG_i2c].u_obj,
                                                       (uint8_t)args[ARG_device_address].u_int);
    // The probe receives only self, so it has to follow construct, which stores the bus and
    // address. If it raises, the caller never gets the new object.
    if (args[ARG_probe].u_bool) {
        common_hal_vandrell_bus_device_i2cdevice_probe_for_device(self);
    }
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t vandrell_bus_device_i2cdevice_enter(ql_obj_t self_in) {
    common_hal_vandrell_bus_device_i2cdevice_lock(native_i2c_device(self_in));
    // The device itself is returned, so `with device as d` binds the device and the transfers are
    // called on d, not on the bus.
    return self_in;
}
static QL_DEFINE_CONST_FUN_OBJ_1(vandrell_bus_device_i2cdevice_enter_obj, vandrell_bus_device_i2cdevice_enter);

// The four arguments are self and the three exception values Python passes to __exit__, hence the
// fixed count of 4 below. They are not looked at, and the None result lets an exception from the
// with body carry on after the unlock.
static ql_obj_t vandrell_bus_device_i2cdevice_exit(size_t n_args, const ql_obj_t *args) {
    common_hal_vandrell_bus_device_i2cdevice_unlock(native_i2c_device(args[0]));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vandrell_bus_device_i2cdevice_exit_obj, 4, 4,
                                           vandrell_bus_device_i2cdevice_exit);

// Appends the keyword `name`=value to a call, for an end only when it is
// not the default.
static void add_keyword(ql_obj_t *call, size_t *n_kw, size_t n_args, qstr name, ql_int_t value, bool is_end) {
    // INT32_MAX stands for "no end given", so an explicit end of 2147483647 is dropped in the same
    // way. A start is passed on even when it is 0, because is_end is false for it.
    if (is_end && value == INT32_MAX) {
        return;
    }
    // Keywords follow the positional arguments as name and value pairs. With n_args 2 and one pair
    // already stored, the name goes to call[4] and the value to call[5]. The caller's array must
    // have room for two slots per possible keyword.
    call[n_args + 2 * *n_kw] = QL_OBJ_NEW_QSTR(name);
    call[n_args + 2 * *n_kw + 1] = ql_obj_new_int(value);
    (*n_kw)++;
}

// bus.method(address, buffer, start=start[, end=end])
static ql_obj_t call_with_range(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args, qstr method) {
    vandrell_bus_device_i2cdevice_obj_t *self = native_i2c_device(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(bk_i2c_transfer_args)];
    // Self was taken above, so the parser sees the arguments from the second one on, with the
    // count reduced to match.
    bk_i2c_parse_args(bk_i2c_transfer_args, true, n_args - 1, pos_args + 1, kw_args, args);
    // Six slots hold the address, the buffer and at most two keyword pairs. For start=1 and no end
    // the array is address, buffer, start, 1 and n_kw is 1, so the last two slots lie outside the
    // call.
    ql_obj_t call[6] = {QL_OBJ_NEW_SMALL_INT(self->device_address), args[BK_I2C_ARG_BUFFER].u_obj};
    size_t n_kw = 0;
    add_keyword(call, &n_kw, 2, QL_QSTR_start, args[BK_I2C_ARG_START].u_int, false);
    add_keyword(call, &n_kw, 2, QL_QSTR_end, args[BK_I2C_ARG_END].u_int, true);
    // The 2 here must equal the base given to add_keyword above, or the pairs would not sit where
    // the call looks for them. The script gets None whatever the bus method yields.
    bus_device_call(self->i2c, method, 2, n_kw, call);
    return ql_const_none;
}

static ql_obj_t vandrell_bus_device_i2cdevice_readinto(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    return call_with_range(n_args, pos_args, kw_args, QL_QSTR_readfrom_into);
}
// The minimum of 1 covers self alone; a missing buffer is left to the argument parser to report.
static QL_DEFINE_CONST_FUN_OBJ_KW(vandrell_bus_device_i2cdevice_readinto_obj, 1,
                                  vandrell_bus_device_i2cdevice_readinto);

static ql_obj_t vandrell_bus_device_i2cdevice_write(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    return call_with_range(n_args, pos_args, kw_args, QL_QSTR_writeto);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(vandrell_bus_device_i2cdevice_write_obj, 1, vandrell_bus_device_i2cdevice_write);

static ql_obj_t vandrell_bus_device_i2cdevice_write_then_readinto(size_t n_args, const ql_obj_t *pos_args,
                                                                  ql_map_t *kw_args) {
    vandrell_bus_device_i2cdevice_obj_t *self = native_i2c_device(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(bk_i2c_write_read_args)];
    bk_i2c_parse_args(bk_i2c_write_read_args, true, n_args - 1, pos_args + 1, kw_args, args);
    // Eleven slots are three positional arguments plus four keyword pairs, 3 + 4 * 2, the most
    // this call can hold when both ends are given.
    ql_obj_t call[11] = {QL_OBJ_NEW_SMALL_INT(self->device_address), args[BK_I2C_ARG_OUT_BUFFER].u_obj,
                         args[BK_I2C_ARG_IN_BUFFER].u_obj};
    size_t n_kw = 0;
    // The base is 3 in this method because two buffers follow the address. With both ends left out
    // only the two starts are added, so n_kw ends at 2 and slots 3 to 6 are filled.
    add_keyword(call, &n_kw, 3, QL_QSTR_out_start, args[BK_I2C_ARG_OUT_START].u_int, false);
    add_keyword(call, &n_kw, 3, QL_QSTR_out_end, args[BK_I2C_ARG_OUT_END].u_int, true);
    add_keyword(call, &n_kw, 3, QL_QSTR_in_start, args[BK_I2C_ARG_IN_START].u_int, false);
    add_keyword(call, &n_kw, 3, QL_QSTR_in_end, args[BK_I2C_ARG_IN_END].u_int, true);
    // Write and read reach the bus as one method call and not as two transfers, so what happens on
    // the wire between them is up to that method.
    bus_device_call(self->i2c, QL_QSTR_writeto_then_readfrom, 3, n_kw, call);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(vandrell_bus_device_i2cdevice_write_then_readinto_obj, 1,
                                  vandrell_bus_device_i2cdevice_write_then_readinto);

static const ql_rom_map_elem_t vandrell_bus_device_i2cdevice_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&vandrell_bus_device_i2cdevice_enter_obj)},
    {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&vandrell_bus_device_i2cdevice_exit_obj)},
    {QL_ROM_QSTR(QL_QSTR_readinto), QL_ROM_PTR(&vandrell_bus_device_i2cdevice_readinto_obj)},
    {QL_ROM_QSTR(QL_QSTR_write), QL_ROM_PTR(&vandrell_bus_device_i2cdevice_write_obj)},
    {QL_ROM_QSTR(QL_QSTR_write_then_readinto), QL_ROM_PTR(&vandrell_bus_device_i2cdevice_write_then_readinto_obj)},
};
static QL_DEFINE_CONST_DICT(vandrell_bus_device_i2cdevice_locals_dict, vandrell_bus_device_i2cdevice_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(vandrell_bus_device_i2cdevice_type, QL_QSTR_I2CDevice, QL_TYPE_FLAG_NONE, make_new,
                         vandrell_bus_device_i2cdevice_make_new, locals_dict,
                         &vandrell_bus_device_i2cdevice_locals_dict);

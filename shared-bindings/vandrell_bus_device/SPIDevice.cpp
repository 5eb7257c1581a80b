// vandrell_bus_device.spi_device.SPIDevice: one chip select on an SPI bus
// with its clock settings; `with device as spi:` binds the bus.
#include "shared-bindings/vandrell_bus_device/SPIDevice.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/vandrell_bus_device/bus_calls.h"

// Lets scripts keep an SPI bus object together with an optional chip select and the clock settings
// for one device. Construction checks the pin and the bus, then stores everything through the
// construct call. The type has no transfer methods: a script enters the with block, transfers on
// the object that entering returns, and leaves the block to end the use. Self goes through this
// checked conversion in both context methods.
static vandrell_bus_device_spidevice_obj_t *native_spi_device(ql_obj_t self_in) {
    return bk_checked<vandrell_bus_device_spidevice_obj_t>(self_in);
}

static ql_obj_t vandrell_bus_device_spidevice_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                       const ql_obj_t *all_args) {
    enum { ARG_spi, ARG_chip_select, ARG_cs_active_value, ARG_baudrate, ARG_polarity, ARG_phase, ARG_extra_clocks };
    // The bus and chip select may be given by position; the other five are keyword only. Row order
    // must match the enum above, which indexes the parsed values.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_spi, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_chip_select, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_cs_active_value, QL_ARG_KW_ONLY | QL_ARG_BOOL, {.u_bool = false}},
        {QL_QSTR_baudrate, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 100000}},
        {QL_QSTR_polarity, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_phase, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_extra_clocks, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // None is accepted and means a device without a chip select; the released-pin test below is
    // then skipped. Any other object that is not a DigitalInOut raises an error naming
    // chip_select.
    ql_obj_t cs = ql_arg_validate_type_or_none(args[ARG_chip_select].u_obj, &digitalio_digitalinout_type,
                                               QL_QSTR_chip_select);
    // A chip select released elsewhere cannot be driven.
    if (cs != ql_const_none &&
        common_hal_digitalio_digitalinout_deinited(ql_obj_to_ptr<digitalio_digitalinout_obj_t>(cs))) {
        raise_deinited_error();
    }
    // Both the pin and the bus are checked before the allocation, so a refused argument leaves no
    // partly built device behind.
    bus_device_check_live(args[ARG_spi].u_obj);
    auto self = ql_obj_malloc<vandrell_bus_device_spidevice_obj_t>(&vandrell_bus_device_spidevice_type);
    // With only the bus given, the values passed on are None for the chip select, false for its
    // active level, 100000 baud, and 0 for polarity, phase and extra clocks.
    common_hal_vandrell_bus_device_spidevice_construct(
        self, args[ARG_spi].u_obj, cs, args[ARG_cs_active_value].u_bool, (uint32_t)args[ARG_baudrate].u_int,
        (uint8_t)args[ARG_polarity].u_int, (uint8_t)args[ARG_phase].u_int, (uint8_t)args[ARG_extra_clocks].u_int);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t vandrell_bus_device_spidevice_enter(ql_obj_t self_in) {
    // The result of the shared enter call is handed to the script instead of self, which is what
    // `as` binds. I2CDevice differs here: its enter returns the device.
    return common_hal_vandrell_bus_device_spidevice_enter(native_spi_device(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(vandrell_bus_device_spidevice_enter_obj, vandrell_bus_device_spidevice_enter);

static ql_obj_t vandrell_bus_device_spidevice_exit(size_t n_args, const ql_obj_t *args) {
    common_hal_vandrell_bus_device_spidevice_exit(native_spi_device(args[0]));
    return ql_const_none;
}
// Exactly four arguments are taken: self and the three exception values, which the function
// ignores. Its None result does not suppress an exception.
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vandrell_bus_device_spidevice_exit_obj, 4, 4,
                                           vandrell_bus_device_spidevice_exit);

static const ql_rom_map_elem_t vandrell_bus_device_spidevice_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&vandrell_bus_device_spidevice_enter_obj)},
    {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&vandrell_bus_device_spidevice_exit_obj)},
};
static QL_DEFINE_CONST_DICT(vandrell_bus_device_spidevice_locals_dict, vandrell_bus_device_spidevice_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(vandrell_bus_device_spidevice_type, QL_QSTR_SPIDevice, QL_TYPE_FLAG_NONE, make_new,
                         vandrell_bus_device_spidevice_make_new, locals_dict,
                         &vandrell_bus_device_spidevice_locals_dict);

// busio.I2C: argument checks and the locking rule over the port's I2C bus.
#include "shared-bindings/busio/I2C.h"

#include "py/bufferlend.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/i2c_transfer_args.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"
#include "shared/runtime/buffer_helper.h"

// Exposes an I2C bus to scripts with a lock that the caller must take before using the wires. A
// script constructs the bus, repeats try_lock until it returns True, probes, scans or transfers,
// and then unlocks. Every method but deinit goes through check_for_deinit or check_lock first, so
// a closed or unlocked bus is reported before other arguments are looked at. Transfers resolve
// their buffer ranges to raw pointers, call the port, and turn its negative error codes into
// OSError.
static ql_obj_t busio_i2c_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_scl, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_sda, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_frequency, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 100000}},
        {QL_QSTR_timeout, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 255}},
    };
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, QL_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // Both pins are checked before anything is allocated, so a pin already in use raises without
    // leaving a half-built bus behind.
    const mcu_pin_obj_t *scl = validate_obj_is_free_pin(vals[ARG_scl].u_obj, QL_QSTR_scl);
    const mcu_pin_obj_t *sda = validate_obj_is_free_pin(vals[ARG_sda].u_obj, QL_QSTR_sda);
    // Allocated with a finaliser, so that the collector can run the cleanup of a bus the script
    // dropped without deinit.
    busio_i2c_obj_t *self = ql_obj_malloc_with_finaliser<busio_i2c_obj_t>(&busio_i2c_type);
    common_hal_busio_i2c_construct(self, scl, sda, (uint32_t)vals[ARG_frequency].u_int,
                                   (uint32_t)vals[ARG_timeout].u_int);
    return QL_OBJ_FROM_PTR(self);
}

// The deinitialised error; every method but deinit checks it first.
static busio_i2c_obj_t *check_for_deinit(ql_obj_t self_in) {
    return bk_checked_self(self_in, common_hal_busio_i2c_deinited);
}

// A live bus that the caller holds (probe, scan and the transfers).
static busio_i2c_obj_t *check_lock(ql_obj_t self_in) {
    return bk_locked_self(self_in, common_hal_busio_i2c_deinited, common_hal_busio_i2c_has_lock);
}

// Port functions return 0 or a negated errno, while OSError carries the positive number, hence the
// minus: -EIO is raised as OSError with EIO. Returns normally on 0, so callers can go straight on.
static void raise_on_error(int result) {
    if (result != 0) {
        ql_raise_OSError(-result);
    }
}

static BK_DEFINE_DEINIT_OBJ(busio_i2c_deinit_obj, common_hal_busio_i2c_deinit);

// A bus held elsewhere is not an error: the caller gets False and is expected to try again.
static ql_obj_t busio_i2c_try_lock(ql_obj_t self_in) {
    busio_i2c_obj_t *self = check_for_deinit(self_in);
    return ql_obj_new_bool(common_hal_busio_i2c_try_lock(self));
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_i2c_try_lock_obj, busio_i2c_try_lock);

// Checks only that the bus is live; whether the lock is held is not tested at this level.
static ql_obj_t busio_i2c_unlock(ql_obj_t self_in) {
    busio_i2c_obj_t *self = check_for_deinit(self_in);
    common_hal_busio_i2c_unlock(self);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_i2c_unlock_obj, busio_i2c_unlock);

// Tests one address and reports the answer as a boolean; a device that does not answer raises
// nothing here.
static ql_obj_t busio_i2c_probe(ql_obj_t self_in, ql_obj_t address_in) {
    busio_i2c_obj_t *self = check_lock(self_in);
    return ql_obj_new_bool(common_hal_busio_i2c_probe(self, (uint8_t)ql_obj_get_int(address_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_2(busio_i2c_probe_obj, busio_i2c_probe);

// Probes 112 addresses in rising order and returns those that answered, so the list is sorted and
// is empty when nothing responds. The lock is checked once, before the loop.
static ql_obj_t busio_i2c_scan(ql_obj_t self_in) {
    busio_i2c_obj_t *self = check_lock(self_in);
    ql_obj_t found = ql_obj_new_list(0, nullptr);
    // 0x00-0x07 and 0x78-0x7f are reserved addresses.
    for (int address = 0x08; address <= 0x77; address++) {
        if (common_hal_busio_i2c_probe(self, (uint8_t)address)) {
            ql_obj_list_append(found, QL_OBJ_NEW_SMALL_INT(address));
        }
    }
    return found;
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_i2c_scan_obj, busio_i2c_scan);

// The address and the buffer range of readfrom_into and writeto, and the
// object the range is in (a read lends it for the transfer).
static uint8_t *parse_transfer(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args, ql_uint_t access,
                               uint16_t *address, size_t *length, ql_obj_t *buffer = nullptr) {
    // Sized from the shared table, so a row added there enlarges this array too.
    ql_arg_val_t vals[QL_ARRAY_SIZE(bk_i2c_transfer_args)];
    bk_i2c_parse_args(bk_i2c_transfer_args, false, n_args, args, kw_args, vals);
    *address = (uint16_t)vals[BK_I2C_ARG_ADDRESS].u_int;
    // Only the read asks for the object, since the write has no lend to start; a null pointer
    // means it is not wanted.
    if (buffer != nullptr) {
        *buffer = vals[BK_I2C_ARG_BUFFER].u_obj;
    }
    // The returned pointer already includes the start offset, and length receives the size of the
    // range, not of the whole buffer.
    return static_cast<uint8_t *>(buffer_slice(vals[BK_I2C_ARG_BUFFER].u_obj, vals[BK_I2C_ARG_START].u_int,
                                               vals[BK_I2C_ARG_END].u_int, access, length));
}

// Reads into the chosen range of the caller's buffer. The result is delivered there, so the method
// itself returns None.
static ql_obj_t busio_i2c_readfrom_into(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    busio_i2c_obj_t *self = check_lock(pos_args[0]);
    uint16_t address;
    size_t length;
    ql_obj_t buffer;
    // The count and pointer step over self, which check_lock has already handled. Write access
    // makes a read-only buffer such as bytes unacceptable.
    uint8_t *data = parse_transfer(n_args - 1, pos_args + 1, kw_args, QL_BUFFER_WRITE, &address, &length, &buffer);
    // A read needs at least one byte, so an empty range, for example start equal to end, is
    // refused before the bus is touched.
    ql_arg_validate_length_min(length, 1, QL_QSTR_buffer);
    ql_buffer_lend_t lend;
    // The port writes through a raw pointer into the buffer, so the object is lent for as long as
    // the transfer may use it.
    ql_buffer_lend_begin(&lend, buffer);
    raise_on_error(common_hal_busio_i2c_read(self, address, data, length));
    ql_buffer_lend_end(&lend);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_readfrom_into_obj, 1, busio_i2c_readfrom_into);

// Read access is enough here, so bytes can be sent. Unlike readfrom_into there is no minimum
// length, and an empty range is passed on to the port.
static ql_obj_t busio_i2c_writeto(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    busio_i2c_obj_t *self = check_lock(pos_args[0]);
    uint16_t address;
    size_t length;
    const uint8_t *data = parse_transfer(n_args - 1, pos_args + 1, kw_args, QL_BUFFER_READ, &address, &length);
    raise_on_error(common_hal_busio_i2c_write(self, address, data, length));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_obj, 1, busio_i2c_writeto);

// Sends one range and then reads into another through a single port call, so no other holder of
// the lock can get between the two halves.
static ql_obj_t busio_i2c_writeto_then_readfrom(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    busio_i2c_obj_t *self = check_lock(pos_args[0]);
    ql_arg_val_t vals[QL_ARRAY_SIZE(bk_i2c_write_read_args)];
    bk_i2c_parse_args(bk_i2c_write_read_args, false, n_args - 1, pos_args + 1, kw_args, vals);
    size_t out_length, in_length;
    // Each direction has its own start and end, and the two lengths may differ, as in writing 1
    // register byte and reading 6 bytes back.
    const uint8_t *out_data = static_cast<const uint8_t *>(
        buffer_slice(vals[BK_I2C_ARG_OUT_BUFFER].u_obj, vals[BK_I2C_ARG_OUT_START].u_int,
                     vals[BK_I2C_ARG_OUT_END].u_int, QL_BUFFER_READ, &out_length));
    uint8_t *in_data = static_cast<uint8_t *>(buffer_slice(vals[BK_I2C_ARG_IN_BUFFER].u_obj,
                                                           vals[BK_I2C_ARG_IN_START].u_int,
                                                           vals[BK_I2C_ARG_IN_END].u_int, QL_BUFFER_WRITE, &in_length));
    // Only the read half has a minimum; out_length may be 0 as far as this check goes.
    ql_arg_validate_length_min(in_length, 1, QL_QSTR_in_buffer);
    ql_buffer_lend_t lend;
    // Only the receiving buffer is lent, since it is the one the port writes to.
    ql_buffer_lend_begin(&lend, vals[BK_I2C_ARG_IN_BUFFER].u_obj);
    raise_on_error(common_hal_busio_i2c_write_read(self, (uint16_t)vals[BK_I2C_ARG_ADDRESS].u_int, out_data,
                                                   out_length, in_data, in_length));
    ql_buffer_lend_end(&lend);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_then_readfrom_obj, 1, busio_i2c_writeto_then_readfrom);

// check_for_deinit and check_lock have no rows here because they are internal helpers; anything
// listed is callable from a script.
static const ql_rom_map_elem_t busio_i2c_locals_dict_table[] = {
    BK_DEINIT_ROWS(busio_i2c_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_probe), QL_ROM_PTR(&busio_i2c_probe_obj)},
    {QL_ROM_QSTR(QL_QSTR_scan), QL_ROM_PTR(&busio_i2c_scan_obj)},
    {QL_ROM_QSTR(QL_QSTR_try_lock), QL_ROM_PTR(&busio_i2c_try_lock_obj)},
    {QL_ROM_QSTR(QL_QSTR_unlock), QL_ROM_PTR(&busio_i2c_unlock_obj)},
    {QL_ROM_QSTR(QL_QSTR_readfrom_into), QL_ROM_PTR(&busio_i2c_readfrom_into_obj)},
    {QL_ROM_QSTR(QL_QSTR_writeto), QL_ROM_PTR(&busio_i2c_writeto_obj)},
    {QL_ROM_QSTR(QL_QSTR_writeto_then_readfrom), QL_ROM_PTR(&busio_i2c_writeto_then_readfrom_obj)},
};
static QL_DEFINE_CONST_DICT(busio_i2c_locals_dict, busio_i2c_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, QL_QSTR_I2C, QL_TYPE_FLAG_NONE, make_new, busio_i2c_make_new, locals_dict,
                         &busio_i2c_locals_dict);

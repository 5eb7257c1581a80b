// bitbangio.I2C: argument checks, the deinitialisation and lock rules, and
// the transfers' status turned into exceptions.
#include "shared-bindings/bitbangio/I2C.h"

#include "py/argcheck.h"
#include "py/bufferlend.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/i2c_transfer_args.h"
#include "shared-bindings/util/kit.h"
#include "shared/runtime/buffer_helper.h"

// Gives Python a software I2C bus, checking state and arguments here and leaving the signalling to
// the shared module. Callers take the lock with try_lock, do their probes, scans and transfers,
// then call unlock; those bus operations fetch the record through locked_i2c, while the lock calls
// need only a live bus. Transfers parse their arguments from shared tables, then go through
// read_range and write_range, which cut the buffer to the requested part. Their status bytes
// become exceptions in check_status, so a method that returns has completed its transfer.
static bitbangio_i2c_obj_t *checked_i2c(ql_obj_t self_in) {
    return bk_checked_self(self_in, shared_module_bitbangio_i2c_deinited);
}

// A live bus that the caller holds (probe, scan and the transfers).
static bitbangio_i2c_obj_t *locked_i2c(ql_obj_t self_in) {
    return bk_locked_self(self_in, shared_module_bitbangio_i2c_deinited, shared_module_bitbangio_i2c_has_lock);
}

// Zero means success; any other status is used as the error number of the OSError. A failed step
// therefore ends the calling method at once.
static void check_status(uint8_t status) {
    if (status != 0) {
        ql_raise_OSError(status);
    }
}

static ql_obj_t bitbangio_i2c_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                       const ql_obj_t *all_args) {
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_scl, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_sda, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_frequency, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 400000}},
        {QL_QSTR_timeout, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 255}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Zero and negative frequencies are refused before the cast to unsigned and before anything is
    // allocated.
    ql_int_t frequency = ql_arg_validate_int_min(args[ARG_frequency].u_int, 1, QL_QSTR_frequency);
    auto self = ql_obj_malloc_with_finaliser<bitbangio_i2c_obj_t>(&bitbangio_i2c_type);
    shared_module_bitbangio_i2c_construct(self, args[ARG_scl].u_obj, args[ARG_sda].u_obj, (uint32_t)frequency,
                                          (uint32_t)args[ARG_timeout].u_int);
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ(bitbangio_i2c_deinit_obj, shared_module_bitbangio_i2c_deinit);

static ql_obj_t bitbangio_i2c_probe(ql_obj_t self_in, ql_obj_t address) {
    // The lock is checked before the address is converted, so a caller without the lock gets that
    // error first.
    bitbangio_i2c_obj_t *self = locked_i2c(self_in);
    return ql_obj_new_bool(shared_module_bitbangio_i2c_probe(self, (uint8_t)ql_obj_get_int(address)));
}
static QL_DEFINE_CONST_FUN_OBJ_2(bitbangio_i2c_probe_obj, bitbangio_i2c_probe);

static ql_obj_t bitbangio_i2c_scan(ql_obj_t self_in) {
    bitbangio_i2c_obj_t *self = locked_i2c(self_in);
    ql_obj_t found = ql_obj_new_list(0, nullptr);
    // Tries 112 addresses, from 8 to 119 inclusive. The seven-bit addresses below and above this
    // range are reserved by the I2C standard, so they are not probed.
    for (uint8_t address = 0x08; address <= 0x77; address++) {
        // A device that does not answer is simply left out; with no devices at all the result is
        // an empty list and not an error.
        if (shared_module_bitbangio_i2c_probe(self, address)) {
            ql_obj_list_append(found, QL_OBJ_NEW_SMALL_INT(address));
        }
    }
    return found;
}
static QL_DEFINE_CONST_FUN_OBJ_1(bitbangio_i2c_scan_obj, bitbangio_i2c_scan);

// Uses the plain live check, because demanding the lock here would make it impossible to take. The
// result tells the caller whether the lock was obtained, and it must be looked at, since a refusal
// does not raise here.
static ql_obj_t bitbangio_i2c_try_lock(ql_obj_t self_in) {
    return ql_obj_new_bool(shared_module_bitbangio_i2c_try_lock(checked_i2c(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(bitbangio_i2c_try_lock_obj, bitbangio_i2c_try_lock);

static ql_obj_t bitbangio_i2c_unlock(ql_obj_t self_in) {
    // Only a deinitialised bus is refused at this level; whether the lock was held is not checked
    // here.
    shared_module_bitbangio_i2c_unlock(checked_i2c(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(bitbangio_i2c_unlock_obj, bitbangio_i2c_unlock);

// Reads into elements start..end of buffer; an empty range is refused.
static void read_range(bitbangio_i2c_obj_t *self, ql_int_t address, ql_obj_t buffer, ql_int_t start, ql_int_t end) {
    size_t len;
    // Asks for a writable buffer, as the received bytes go straight into the caller's memory. With
    // a ten-byte bytearray, start 2 and end 5 give len 3.
    auto data = static_cast<uint8_t *>(buffer_slice(buffer, start, end, QL_BUFFER_WRITE, &len));
    // Tested after slicing, so a range such as start 4, end 4 is refused even when the buffer
    // itself is not empty.
    if (len == 0) {
        ql_raise_ValueError_varg(QL_MSG(arg_length_must_be_at_least), (qstr)QL_QSTR_buffer, 1);
    }
    // The clocked-out bits wait between edges: the buffer is lent meanwhile.
    ql_buffer_lend_t lend;
    ql_buffer_lend_begin(&lend, buffer);
    check_status(shared_module_bitbangio_i2c_read(self, (uint16_t)address, data, len));
    ql_buffer_lend_end(&lend);
}

// Sends the chosen part of the buffer. An empty range is passed on here, unlike in read_range, and
// the stop flag says whether the transaction ends with this write or stays open for a read.
static void write_range(bitbangio_i2c_obj_t *self, ql_int_t address, ql_obj_t buffer, ql_int_t start, ql_int_t end,
                        bool stop) {
    size_t len;
    auto data = static_cast<const uint8_t *>(buffer_slice(buffer, start, end, QL_BUFFER_READ, &len));
    check_status(shared_module_bitbangio_i2c_write(self, (uint16_t)address, data, len, stop));
}

static ql_obj_t bitbangio_i2c_readfrom_into(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // Lock and liveness come before parsing, so a call without the lock raises that error whatever
    // its arguments are.
    bitbangio_i2c_obj_t *self = locked_i2c(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(bk_i2c_transfer_args)];
    bk_i2c_parse_args(bk_i2c_transfer_args, false, n_args - 1, pos_args + 1, kw_args, args);
    read_range(self, args[BK_I2C_ARG_ADDRESS].u_int, args[BK_I2C_ARG_BUFFER].u_obj, args[BK_I2C_ARG_START].u_int,
               args[BK_I2C_ARG_END].u_int);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitbangio_i2c_readfrom_into_obj, 1, bitbangio_i2c_readfrom_into);

static ql_obj_t bitbangio_i2c_writeto(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    bitbangio_i2c_obj_t *self = locked_i2c(pos_args[0]);
    // Sized from the same table that is handed to the parser; the two must be changed together or
    // the parser would fill an array of the wrong length.
    ql_arg_val_t args[QL_ARRAY_SIZE(bk_i2c_transfer_args)];
    bk_i2c_parse_args(bk_i2c_transfer_args, false, n_args - 1, pos_args + 1, kw_args, args);
    // The final true sends the stop, which ends the transaction and frees the bus lines.
    write_range(self, args[BK_I2C_ARG_ADDRESS].u_int, args[BK_I2C_ARG_BUFFER].u_obj, args[BK_I2C_ARG_START].u_int,
                args[BK_I2C_ARG_END].u_int, true);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitbangio_i2c_writeto_obj, 1, bitbangio_i2c_writeto);

// The write goes out without a stop; the read begins with a repeated start.
static ql_obj_t bitbangio_i2c_writeto_then_readfrom(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    bitbangio_i2c_obj_t *self = locked_i2c(pos_args[0]);
    // This table holds separate out and in ranges, but the address is read with the same index as
    // in the other transfers, so it must keep its position in both tables.
    ql_arg_val_t args[QL_ARRAY_SIZE(bk_i2c_write_read_args)];
    bk_i2c_parse_args(bk_i2c_write_read_args, false, n_args - 1, pos_args + 1, kw_args, args);
    ql_int_t address = args[BK_I2C_ARG_ADDRESS].u_int;
    // A failed write raises inside write_range, so the read below is not attempted. The false
    // keeps the transaction open, so that the device sees both halves as one exchange.
    write_range(self, address, args[BK_I2C_ARG_OUT_BUFFER].u_obj, args[BK_I2C_ARG_OUT_START].u_int,
                args[BK_I2C_ARG_OUT_END].u_int, false);
    // Uses the same address as the write, with its own buffer and range.
    read_range(self, address, args[BK_I2C_ARG_IN_BUFFER].u_obj, args[BK_I2C_ARG_IN_START].u_int,
               args[BK_I2C_ARG_IN_END].u_int);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitbangio_i2c_writeto_then_readfrom_obj, 1, bitbangio_i2c_writeto_then_readfrom);

static const ql_rom_map_elem_t bitbangio_i2c_locals_table[] = {
    BK_DEINIT_ROWS(bitbangio_i2c_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_probe), QL_ROM_PTR(&bitbangio_i2c_probe_obj)},
    {QL_ROM_QSTR(QL_QSTR_scan), QL_ROM_PTR(&bitbangio_i2c_scan_obj)},
    {QL_ROM_QSTR(QL_QSTR_try_lock), QL_ROM_PTR(&bitbangio_i2c_try_lock_obj)},
    {QL_ROM_QSTR(QL_QSTR_unlock), QL_ROM_PTR(&bitbangio_i2c_unlock_obj)},
    {QL_ROM_QSTR(QL_QSTR_writeto), QL_ROM_PTR(&bitbangio_i2c_writeto_obj)},
    {QL_ROM_QSTR(QL_QSTR_readfrom_into), QL_ROM_PTR(&bitbangio_i2c_readfrom_into_obj)},
    {QL_ROM_QSTR(QL_QSTR_writeto_then_readfrom), QL_ROM_PTR(&bitbangio_i2c_writeto_then_readfrom_obj)},
};
static QL_DEFINE_CONST_DICT(bitbangio_i2c_locals_dict, bitbangio_i2c_locals_table);

// The locals table written here has no property rows, and the type carries no accessor flag.
QL_DEFINE_CONST_OBJ_TYPE(bitbangio_i2c_type, QL_QSTR_I2C, QL_TYPE_FLAG_NONE, make_new, bitbangio_i2c_make_new,
                         locals_dict, &bitbangio_i2c_locals_dict);

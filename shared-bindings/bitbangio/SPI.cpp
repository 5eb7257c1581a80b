// bitbangio.SPI: argument checks, the deinitialisation and lock rules, and
// failed transfers turned into OSError.
#include "shared-bindings/bitbangio/SPI.h"

#include <cerrno>

#include "py/argcheck.h"
#include "py/bufferlend.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/busio/spi_args.h"
#include "shared-bindings/util/kit.h"
#include "shared/runtime/buffer_helper.h"

// Entry check for methods that need a live bus but not its lock: only the deinitialised test is
// passed on here. try_lock and unlock use it, while configure and the three transfers go through
// locked_spi.
static bitbangio_spi_obj_t *checked_spi(ql_obj_t self_in) {
    return bk_checked_self(self_in, shared_module_bitbangio_spi_deinited);
}

// A live bus that the caller holds (configure and the transfers).
static bitbangio_spi_obj_t *locked_spi(ql_obj_t self_in) {
    return bk_locked_self(self_in, shared_module_bitbangio_spi_deinited, shared_module_bitbangio_spi_has_lock);
}

// Takes the result of a shared-module transfer: true returns quietly and false raises OSError with
// EIO, so a transfer method that reaches its return has succeeded.
static void check_transfer(bool ok) {
    if (!ok) {
        ql_raise_OSError(EIO);
    }
}

static ql_obj_t bitbangio_spi_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                       const ql_obj_t *all_args) {
    enum { ARG_clock, ARG_MOSI, ARG_MISO };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_clock, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_MOSI, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_MISO, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // Parsing comes before the allocation, so a call with a missing clock or an unknown keyword
    // raises before any bus object exists. MOSI and MISO may be left out and then reach the
    // constructor as None.
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    auto self = ql_obj_malloc_with_finaliser<bitbangio_spi_obj_t>(&bitbangio_spi_type);
    shared_module_bitbangio_spi_construct(self, args[ARG_clock].u_obj, args[ARG_MOSI].u_obj, args[ARG_MISO].u_obj);
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ(bitbangio_spi_deinit_obj, shared_module_bitbangio_spi_deinit);

static ql_obj_t bitbangio_spi_configure(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_baudrate, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 100000}},
        {QL_QSTR_polarity, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_phase, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_bits, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 8}},
    };
    // The lock is tested before the keywords are parsed, so a caller without it gets the lock
    // error even when the settings are wrong too.
    bitbangio_spi_obj_t *self = locked_spi(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // Self is skipped with n_args - 1 and pos_args + 1. The settings are all keyword-only, so a
    // positional baudrate is refused here.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The ranges are checked on the full-width integers, before the narrowing casts below. Without
    // that, a polarity of 256 would be cut to 0 in a uint8_t and pass as valid.
    ql_int_t baudrate = ql_arg_validate_int_min(args[ARG_baudrate].u_int, 1, QL_QSTR_baudrate);
    ql_int_t polarity = ql_arg_validate_int_range(args[ARG_polarity].u_int, 0, 1, QL_QSTR_polarity);
    ql_int_t phase = ql_arg_validate_int_range(args[ARG_phase].u_int, 0, 1, QL_QSTR_phase);
    // Only 8 and 9 are accepted, and 8 is the default.
    ql_int_t bits = ql_arg_validate_int_range(args[ARG_bits].u_int, 8, 9, QL_QSTR_bits);
    shared_module_bitbangio_spi_configure(self, (uint32_t)baudrate, (uint8_t)polarity, (uint8_t)phase,
                                          (uint8_t)bits);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitbangio_spi_configure_obj, 1, bitbangio_spi_configure);

static ql_obj_t bitbangio_spi_try_lock(ql_obj_t self_in) {
    // A bus that is already locked is reported through the returned bool, so callers must test the
    // result before they configure or transfer.
    return ql_obj_new_bool(shared_module_bitbangio_spi_try_lock(checked_spi(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(bitbangio_spi_try_lock_obj, bitbangio_spi_try_lock);

static ql_obj_t bitbangio_spi_unlock(ql_obj_t self_in) {
    // Only the deinitialised state is checked here; the lock itself is left to the shared module.
    shared_module_bitbangio_spi_unlock(checked_spi(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(bitbangio_spi_unlock_obj, bitbangio_spi_unlock);

static ql_obj_t bitbangio_spi_write(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    bitbangio_spi_obj_t *self = locked_spi(pos_args[0]);
    busio_spi_slice_t slice = busio_spi_parse_write(n_args - 1, pos_args + 1, kw_args);
    // An empty slice returns None without touching the bus, but only after the lock and argument
    // checks, so a zero-length write still needs the lock.
    if (slice.length != 0) {
        check_transfer(shared_module_bitbangio_spi_write(self, slice.data, slice.length));
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitbangio_spi_write_obj, 1, bitbangio_spi_write);

static ql_obj_t bitbangio_spi_readinto(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    bitbangio_spi_obj_t *self = locked_spi(pos_args[0]);
    busio_spi_slice_t slice = busio_spi_parse_readinto(n_args - 1, pos_args + 1, kw_args);
    if (slice.length != 0) {
        ql_buffer_lend_t lend;
        // The lend takes the buffer object, while the transfer uses slice.data, a raw pointer into
        // it. It spans the whole read so that the object cannot change size and leave that pointer
        // dangling.
        ql_buffer_lend_begin(&lend, slice.buffer);
        // write_value, parsed from the arguments, goes along with the read as the value to send
        // while bytes come in.
        check_transfer(shared_module_bitbangio_spi_read(self, slice.data, slice.length, slice.write_value));
        ql_buffer_lend_end(&lend);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitbangio_spi_readinto_obj, 1, bitbangio_spi_readinto);

static ql_obj_t bitbangio_spi_write_readinto(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    bitbangio_spi_obj_t *self = locked_spi(pos_args[0]);
    const uint8_t *out;
    uint8_t *in;
    ql_obj_t in_buffer;
    // One call yields both pointers and a single length, which serves both directions. in_buffer
    // is the object behind in, needed for the lend below.
    size_t length = busio_spi_parse_write_readinto(n_args - 1, pos_args + 1, kw_args, &out, &in, &in_buffer);
    if (length != 0) {
        ql_buffer_lend_t lend;
        // As in readinto, the receiving object is lent for as long as the raw pointer in is being
        // written through.
        ql_buffer_lend_begin(&lend, in_buffer);
        check_transfer(shared_module_bitbangio_spi_transfer(self, out, in, length));
        ql_buffer_lend_end(&lend);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitbangio_spi_write_readinto_obj, 1, bitbangio_spi_write_readinto);

static const ql_rom_map_elem_t bitbangio_spi_locals_table[] = {
    BK_DEINIT_ROWS(bitbangio_spi_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_configure), QL_ROM_PTR(&bitbangio_spi_configure_obj)},
    {QL_ROM_QSTR(QL_QSTR_try_lock), QL_ROM_PTR(&bitbangio_spi_try_lock_obj)},
    {QL_ROM_QSTR(QL_QSTR_unlock), QL_ROM_PTR(&bitbangio_spi_unlock_obj)},
    {QL_ROM_QSTR(QL_QSTR_readinto), QL_ROM_PTR(&bitbangio_spi_readinto_obj)},
    {QL_ROM_QSTR(QL_QSTR_write), QL_ROM_PTR(&bitbangio_spi_write_obj)},
    {QL_ROM_QSTR(QL_QSTR_write_readinto), QL_ROM_PTR(&bitbangio_spi_write_readinto_obj)},
};
static QL_DEFINE_CONST_DICT(bitbangio_spi_locals_dict, bitbangio_spi_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(bitbangio_spi_type, QL_QSTR_SPI, QL_TYPE_FLAG_NONE, make_new, bitbangio_spi_make_new,
                         locals_dict, &bitbangio_spi_locals_dict);

// busio.SPI: argument checks and the locking rule over the blocking SPI bus;
// the argument tables are shared with async_spi.SPI.
#include "shared-bindings/busio/SPI.h"

#include "py/bufferlend.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"
#include "shared/runtime/buffer_helper.h"

// The largest signed 32-bit value: the default end of a buffer range.
#define BUSIO_MAXSIZE 2147483647

// Exposes a blocking SPI bus to scripts and supplies argument parsing that another SPI class can
// reuse. The tables and busio_spi_parse_ functions turn script arguments into raw pointers,
// lengths and settings without touching a bus. The methods then follow one path: check that the
// bus is live and locked, parse, skip empty transfers, call the port, and raise OSError if it
// reports failure. A script has to take the lock before it configures or transfers.
const ql_arg_t busio_spi_make_new_args[4] = {
    {QL_QSTR_clock, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_MOSI, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    {QL_QSTR_MISO, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    {QL_QSTR_half_duplex, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
};
// Row order must match the BUSIO_SPI_ARG_ indexes used to read the parsed values. The rows are
// keyword-only, so configure() with no arguments asks for 100000 baud, mode bits 0 and 0, and
// 8-bit words.
const ql_arg_t busio_spi_configure_args[4] = {
    {QL_QSTR_baudrate, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 100000}},
    {QL_QSTR_polarity, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    {QL_QSTR_phase, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    {QL_QSTR_bits, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 8}},
};
// Shared by the two tables below. ARG_WRITE_VALUE stays last because only the readinto table has
// that row.
enum { ARG_BUFFER, ARG_START, ARG_END, ARG_WRITE_VALUE };
// The first three rows here and in the readinto table must keep the same order, since parse_slice
// reads both through the same indexes.
static const ql_arg_t busio_spi_write_args[3] = {
    {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    {QL_QSTR_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = BUSIO_MAXSIZE}},
};
// write_value is the byte given to the port along with a read; it defaults to 0.
static const ql_arg_t busio_spi_readinto_args[4] = {
    {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    {QL_QSTR_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = BUSIO_MAXSIZE}},
    {QL_QSTR_write_value, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
};
// The two buffers come first, and the ranges follow as out start, out end, in start, in end. These
// indexes are for the six-row table only.
enum { ARG_BUFFER_OUT, ARG_BUFFER_IN, ARG_OUT_START, ARG_OUT_END, ARG_IN_START, ARG_IN_END };
static const ql_arg_t busio_spi_write_readinto_args[6] = {
    {QL_QSTR_out_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_in_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_out_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    {QL_QSTR_out_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = BUSIO_MAXSIZE}},
    {QL_QSTR_in_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    {QL_QSTR_in_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = BUSIO_MAXSIZE}},
};

// One buffer range from a parsed buffer/start/end triple.
static busio_spi_slice_t parse_slice(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args, const ql_arg_t *table,
                                     size_t n_table, ql_uint_t access) {
    // Sized for the longer of the two tables. With the three-row write table the last entry is
    // never filled in.
    ql_arg_val_t vals[4];
    ql_arg_parse_all(n_args, args, kw_args, n_table, table, vals);
    busio_spi_slice_t slice{};
    slice.data = static_cast<uint8_t *>(buffer_slice(vals[ARG_BUFFER].u_obj, vals[ARG_START].u_int,
                                                     vals[ARG_END].u_int, access, &slice.length));
    // The table's length tells whether the row exists: 4 > 3 reads the parsed value, 3 > 3 is
    // false and gives 0 without reading the unfilled entry.
    slice.write_value = n_table > ARG_WRITE_VALUE ? (uint8_t)vals[ARG_WRITE_VALUE].u_int : 0;
    // Kept next to the raw pointer because a lend needs the object itself, not the address inside
    // it.
    slice.buffer = vals[ARG_BUFFER].u_obj;
    return slice;
}

// Asks for read access only, so constant data can be sent. The arguments must not include self.
busio_spi_slice_t busio_spi_parse_write(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    return parse_slice(n_args, args, kw_args, busio_spi_write_args, QL_ARRAY_SIZE(busio_spi_write_args),
                       QL_BUFFER_READ);
}

// Asks for write access, because the received bytes are stored in the caller's buffer.
busio_spi_slice_t busio_spi_parse_readinto(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    return parse_slice(n_args, args, kw_args, busio_spi_readinto_args, QL_ARRAY_SIZE(busio_spi_readinto_args),
                       QL_BUFFER_WRITE);
}

// Resolves both ranges and returns the one length they share. The two data pointers come back
// through out and in; in_buffer may be null when the caller has no need of the object.
size_t busio_spi_parse_write_readinto(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args, const uint8_t **out,
                                      uint8_t **in, ql_obj_t *in_buffer) {
    ql_arg_val_t vals[QL_ARRAY_SIZE(busio_spi_write_readinto_args)];
    ql_arg_parse_all(n_args, args, kw_args, QL_ARRAY_SIZE(busio_spi_write_readinto_args),
                     busio_spi_write_readinto_args, vals);
    size_t out_length, in_length;
    *out = static_cast<const uint8_t *>(buffer_slice(vals[ARG_BUFFER_OUT].u_obj, vals[ARG_OUT_START].u_int,
                                                     vals[ARG_OUT_END].u_int, QL_BUFFER_READ, &out_length));
    *in = static_cast<uint8_t *>(buffer_slice(vals[ARG_BUFFER_IN].u_obj, vals[ARG_IN_START].u_int,
                                              vals[ARG_IN_END].u_int, QL_BUFFER_WRITE, &in_length));
    // Each byte sent brings one byte back, so the ranges must match: out 0 to 4 with in 2 to 6
    // gives 4 and 4 and passes, while 4 and 6 raise. Two empty ranges also match and return 0.
    if (out_length != in_length) {
        ql_raise_ValueError(QL_MSG(buffer_slices_must_be_equal_length));
    }
    if (in_buffer != nullptr) {
        *in_buffer = vals[ARG_BUFFER_IN].u_obj;
    }
    return out_length;
}

// Expects values parsed with busio_spi_configure_args, in that order. It returns nothing and
// raises on the first value out of range, so callers can narrow the values afterwards without
// losing bits.
void busio_spi_validate_configuration(const ql_arg_val_t *args) {
    // A rate of 0 or less has no clock period: refused as every other range.
    ql_arg_validate_int_min(args[BUSIO_SPI_ARG_BAUDRATE].u_int, 1, QL_QSTR_baudrate);
    ql_arg_validate_int_range(args[BUSIO_SPI_ARG_POLARITY].u_int, 0, 1, QL_QSTR_polarity);
    ql_arg_validate_int_range(args[BUSIO_SPI_ARG_PHASE].u_int, 0, 1, QL_QSTR_phase);
    // Both ends are allowed, so words of 8 or 9 bits are accepted and nothing else.
    ql_arg_validate_int_range(args[BUSIO_SPI_ARG_BITS].u_int, 8, 9, QL_QSTR_bits);
}

// Checks the pins, then allocates and constructs. Settings such as the baud rate are not taken
// here; they belong to configure.
static ql_obj_t busio_spi_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_val_t vals[QL_ARRAY_SIZE(busio_spi_make_new_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, QL_ARRAY_SIZE(busio_spi_make_new_args), busio_spi_make_new_args,
                              vals);
    const mcu_pin_obj_t *clock = validate_obj_is_free_pin(vals[BUSIO_SPI_ARG_CLOCK].u_obj, QL_QSTR_clock);
    // Either data pin may be None for a bus that only sends or only receives; the null pointer
    // carries that on to the port.
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(vals[BUSIO_SPI_ARG_MOSI].u_obj, QL_QSTR_mosi);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(vals[BUSIO_SPI_ARG_MISO].u_obj, QL_QSTR_miso);
    // A clock with no data line could move nothing, so at least one of the two must be given.
    if (mosi == nullptr && miso == nullptr) {
        ql_raise_ValueError(QL_MSG(must_provide_miso_or_mosi));
    }
    // Allocated only once the pins have passed, and with a finaliser, so that a bus the script
    // drops can still be cleaned up.
    busio_spi_obj_t *self = ql_obj_malloc_with_finaliser<busio_spi_obj_t>(&busio_spi_type);
    common_hal_busio_spi_construct(self, clock, mosi, miso, vals[BUSIO_SPI_ARG_HALF_DUPLEX].u_bool);
    return QL_OBJ_FROM_PTR(self);
}

// A live bus whose lock is held (by whoever holds it).
static busio_spi_obj_t *locked_spi(ql_obj_t self_in) {
    return bk_locked_self(self_in, common_hal_busio_spi_deinited, common_hal_busio_spi_has_lock);
}

// The port's SPI calls report only success or failure, so every failure becomes the same EIO;
// compare the I2C binding, whose codes tell causes apart.
static void raise_unless(bool ok) {
    if (!ok) {
        ql_raise_OSError(EIO);
    }
}

static BK_DEFINE_DEINIT_OBJ(busio_spi_deinit_obj, common_hal_busio_spi_deinit);

// Changes the bus settings under the lock, so that they cannot shift during another holder's
// transfer.
static ql_obj_t busio_spi_configure(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    busio_spi_obj_t *self = locked_spi(pos_args[0]);
    ql_arg_val_t vals[QL_ARRAY_SIZE(busio_spi_configure_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(busio_spi_configure_args),
                     busio_spi_configure_args, vals);
    // Must come before the casts below: a polarity of 256 would otherwise narrow to 0 and look
    // valid.
    busio_spi_validate_configuration(vals);
    raise_unless(common_hal_busio_spi_configure(self, (uint32_t)vals[BUSIO_SPI_ARG_BAUDRATE].u_int,
                                                (uint8_t)vals[BUSIO_SPI_ARG_POLARITY].u_int,
                                                (uint8_t)vals[BUSIO_SPI_ARG_PHASE].u_int,
                                                (uint8_t)vals[BUSIO_SPI_ARG_BITS].u_int));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(busio_spi_configure_obj, 1, busio_spi_configure);

static ql_obj_t busio_spi_try_lock(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_busio_spi_try_lock(bk_self<busio_spi_obj_t>(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_spi_try_lock_obj, busio_spi_try_lock);

// Requires a live bus but does not test here whether the lock is held.
static ql_obj_t busio_spi_unlock(ql_obj_t self_in) {
    common_hal_busio_spi_unlock(bk_checked_self(self_in, common_hal_busio_spi_deinited));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_spi_unlock_obj, busio_spi_unlock);

// Sends the chosen range. The lock and the arguments are checked even if the range turns out to be
// empty.
static ql_obj_t busio_spi_write(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    busio_spi_obj_t *self = locked_spi(pos_args[0]);
    busio_spi_slice_t slice = busio_spi_parse_write(n_args - 1, pos_args + 1, kw_args);
    // An empty range is a successful no-op, so the port is not called with a length of 0.
    if (slice.length > 0) {
        raise_unless(common_hal_busio_spi_write(self, slice.data, slice.length));
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_obj, 1, busio_spi_write);

// Fills the chosen range with received bytes and returns None. An empty range neither starts a
// lend nor reaches the port.
static ql_obj_t busio_spi_readinto(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    busio_spi_obj_t *self = locked_spi(pos_args[0]);
    busio_spi_slice_t slice = busio_spi_parse_readinto(n_args - 1, pos_args + 1, kw_args);
    if (slice.length > 0) {
        ql_buffer_lend_t lend;
        // Lends the whole object, not just the range, while the port holds a raw pointer into it.
        ql_buffer_lend_begin(&lend, slice.buffer);
        raise_unless(common_hal_busio_spi_read(self, slice.data, slice.length, slice.write_value));
        ql_buffer_lend_end(&lend);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(busio_spi_readinto_obj, 1, busio_spi_readinto);

// Sends and receives at the same time. The parser has made both lengths equal, so one length
// describes both ranges.
static ql_obj_t busio_spi_write_readinto(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    busio_spi_obj_t *self = locked_spi(pos_args[0]);
    const uint8_t *out_data;
    uint8_t *in_data;
    ql_obj_t in_buffer;
    size_t length =
        busio_spi_parse_write_readinto(n_args - 1, pos_args + 1, kw_args, &out_data, &in_data, &in_buffer);
    if (length > 0) {
        ql_buffer_lend_t lend;
        // Only the receiving side is written to, so only that buffer is lent.
        ql_buffer_lend_begin(&lend, in_buffer);
        raise_unless(common_hal_busio_spi_transfer(self, out_data, in_data, length));
        ql_buffer_lend_end(&lend);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_readinto_obj, 1, busio_spi_write_readinto);

// Asks the port for its value instead of repeating the requested baud rate. It needs a live bus
// but not the lock.
static ql_obj_t busio_spi_get_frequency(ql_obj_t self_in) {
    auto *self = bk_checked_self(self_in, common_hal_busio_spi_deinited);
    // Converted as unsigned, so a value above the signed 32-bit range would not turn negative.
    return ql_obj_new_int_from_uint(common_hal_busio_spi_get_frequency(self));
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_spi_get_frequency_obj, busio_spi_get_frequency);
// Getter only: a script changes the rate through configure, not by assigning frequency.
static BK_PROPERTY_GETTER(busio_spi_frequency_obj, &busio_spi_get_frequency_obj);

static const ql_rom_map_elem_t busio_spi_locals_dict_table[] = {
    BK_DEINIT_ROWS(busio_spi_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_configure), QL_ROM_PTR(&busio_spi_configure_obj)},
    {QL_ROM_QSTR(QL_QSTR_try_lock), QL_ROM_PTR(&busio_spi_try_lock_obj)},
    {QL_ROM_QSTR(QL_QSTR_unlock), QL_ROM_PTR(&busio_spi_unlock_obj)},
    {QL_ROM_QSTR(QL_QSTR_readinto), QL_ROM_PTR(&busio_spi_readinto_obj)},
    {QL_ROM_QSTR(QL_QSTR_write), QL_ROM_PTR(&busio_spi_write_obj)},
    {QL_ROM_QSTR(QL_QSTR_write_readinto), QL_ROM_PTR(&busio_spi_write_readinto_obj)},
    {QL_ROM_QSTR(QL_QSTR_frequency), QL_ROM_PTR(&busio_spi_frequency_obj)},
};
static QL_DEFINE_CONST_DICT(busio_spi_locals_dict, busio_spi_locals_dict_table);

// The accessor flag accompanies the frequency property in the locals table; the I2C type, whose
// own rows are methods, is defined without it.
QL_DEFINE_CONST_OBJ_TYPE(busio_spi_type, QL_QSTR_SPI, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new, busio_spi_make_new,
                         locals_dict, &busio_spi_locals_dict);

// async_spi.SPI: an SPI bus whose transfers are awaited.  write, readinto
// and write_readinto are asynchronous functions: calling one only checks the
// argument count; the awaitable it returns validates the rest and starts the
// transfer when it is first resumed.  The argument tables are busio.SPI's.
#include "shared-bindings/async_spi/SPI.h"

#include "py/objdict.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"
#include "shared/runtime/buffer_helper.h"

// Binds an awaitable SPI bus, reusing the argument tables and parsers of busio.SPI. Each transfer
// has a start function that checks the bus and its lock, parses the buffers and answers a context
// pointer; the shared end and cancel functions later receive a context together with the same kind
// of done flag. configure and the transfers need the lock held, while frequency, lock and deinit
// do not ask for it. The port behind common_hal_async_spi_spi does the actual transfer.
static ql_obj_t async_spi_spi_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_val_t vals[3];
    // The count of 3 and the size of vals must both match busio_spi_make_new_args, whose entries
    // the BUSIO_SPI_ARG indexes pick out.
    ql_arg_parse_all_kw_array(n_args, n_kw, args, 3, busio_spi_make_new_args, vals);
    const mcu_pin_obj_t *clock = validate_obj_is_free_pin(vals[BUSIO_SPI_ARG_CLOCK].u_obj, QL_QSTR_clock);
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(vals[BUSIO_SPI_ARG_MOSI].u_obj, QL_QSTR_MOSI);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(vals[BUSIO_SPI_ARG_MISO].u_obj, QL_QSTR_MISO);
    // Either data line may be None for a one-way bus, but a clock alone could move no data.
    if (mosi == nullptr && miso == nullptr) {
        ql_raise_ValueError(QL_MSG(must_provide_miso_or_mosi));
    }
    async_spi_spi_obj_t *self = ql_obj_malloc_with_finaliser<async_spi_spi_obj_t>(&async_spi_spi_type);
    common_hal_async_spi_spi_construct(self, clock, mosi, miso);
    return QL_OBJ_FROM_PTR(self);
}

// Gives the shared checking helpers the port's own test for a deinitialised bus. It stands ahead
// of checked_spi because C++ wants a specialisation declared before the first use that would
// instantiate the general template.
template <>
struct bk_class_traits<async_spi_spi_obj_t> {
    static bool deinited(async_spi_spi_obj_t *self) {
        return common_hal_async_spi_spi_deinited(self);
    }
};

static async_spi_spi_obj_t *checked_spi(ql_obj_t obj) {
    return bk_checked<async_spi_spi_obj_t>(obj);
}

// A live bus whose lock is held (by whoever holds it).
static async_spi_spi_obj_t *locked_spi(ql_obj_t obj) {
    // The bus is checked for life first, so a deinitialised one is reported as such and its lock
    // is not looked at.
    async_spi_spi_obj_t *self = checked_spi(obj);
    if (!self->lock.held) {
        ql_raise_RuntimeError(QL_MSG(function_requires_lock));
    }
    return self;
}

static BK_DEFINE_DEINIT_OBJ(async_spi_spi_obj_deinit_obj, common_hal_async_spi_spi_deinit);

static ql_obj_t async_spi_spi_configure(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    async_spi_spi_obj_t *self = locked_spi(pos_args[0]);
    ql_arg_val_t vals[QL_ARRAY_SIZE(busio_spi_configure_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(busio_spi_configure_args),
                     busio_spi_configure_args, vals);
    // Must come before the casts below, which narrow to 32 and 8 bits: unchecked, a bits value of
    // 264 would arrive as 8.
    busio_spi_validate_configuration(vals);
    common_hal_async_spi_spi_configure(self, (uint32_t)vals[BUSIO_SPI_ARG_BAUDRATE].u_int,
                                       (uint8_t)vals[BUSIO_SPI_ARG_POLARITY].u_int,
                                       (uint8_t)vals[BUSIO_SPI_ARG_PHASE].u_int,
                                       (uint8_t)vals[BUSIO_SPI_ARG_BITS].u_int);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(async_spi_spi_configure_obj, 1, async_spi_spi_configure);

// Runs when the awaitable is first resumed, so the lock has to be held at that moment, not merely
// when write was called. The done flag is handed on to the port with the transfer.
static void *async_spi_spi_write(brasswick_async_flag_t *done, size_t n_args, const ql_obj_t *args,
                                 ql_map_t *kw_args) {
    async_spi_spi_obj_t *self = locked_spi(args[0]);
    busio_spi_slice_t slice = busio_spi_parse_write(n_args - 1, args + 1, kw_args);
    return common_hal_async_spi_spi_write_start(self, slice.data, slice.length, done);
}

static void *async_spi_spi_readinto(brasswick_async_flag_t *done, size_t n_args, const ql_obj_t *args,
                                    ql_map_t *kw_args) {
    async_spi_spi_obj_t *self = locked_spi(args[0]);
    busio_spi_slice_t slice = busio_spi_parse_readinto(n_args - 1, args + 1, kw_args);
    // SPI sends a byte for each one it receives, so the port also needs write_value to have
    // something to send while it reads.
    return common_hal_async_spi_spi_readinto_start(self, slice.data, slice.length, slice.write_value, done);
}

static void *async_spi_spi_write_readinto(brasswick_async_flag_t *done, size_t n_args, const ql_obj_t *args,
                                          ql_map_t *kw_args) {
    async_spi_spi_obj_t *self = locked_spi(args[0]);
    const uint8_t *out_data;
    uint8_t *in_data;
    // One length serves both directions, so the parser has to settle on it before the port gets
    // the two pointers.
    size_t length = busio_spi_parse_write_readinto(n_args - 1, args + 1, kw_args, &out_data, &in_data);
    return common_hal_async_spi_spi_write_readinto_start(self, out_data, in_data, length, done);
}

// The end and the cancel of a transfer also run after deinit, which waits
// for the transfer first; they only compare and clear its flag.
static ql_obj_t async_spi_spi_transfer_end(ql_obj_t self_in, void *context, brasswick_async_flag_t *done) {
    // bk_self_after_deinit stands in for checked_spi here, which would refuse a bus that was
    // deinitialised while the awaitable was still pending.
    return common_hal_async_spi_spi_transfer_end(bk_self_after_deinit<async_spi_spi_obj_t>(self_in), context, done);
}

static void async_spi_spi_transfer_cancel(ql_obj_t self_in, void *context, brasswick_async_flag_t *done) {
    common_hal_async_spi_spi_transfer_cancel(bk_self_after_deinit<async_spi_spi_obj_t>(self_in), context, done);
}

// The three function objects differ in their start function but share one end and one cancel, so a
// change to either affects every kind of transfer.
static BRASSWICK_DEFINE_CONST_ASYNC_FUN_OBJ(async_spi_spi_write_obj, 1, async_spi_spi_write,
                                            async_spi_spi_transfer_end, async_spi_spi_transfer_cancel);
static BRASSWICK_DEFINE_CONST_ASYNC_FUN_OBJ(async_spi_spi_readinto_obj, 1, async_spi_spi_readinto,
                                            async_spi_spi_transfer_end, async_spi_spi_transfer_cancel);
static BRASSWICK_DEFINE_CONST_ASYNC_FUN_OBJ(async_spi_spi_write_readinto_obj, 2, async_spi_spi_write_readinto,
                                            async_spi_spi_transfer_end, async_spi_spi_transfer_cancel);

// Needs a live bus but no lock, so the frequency can be read while another task holds the bus.
static ql_obj_t async_spi_spi_get_frequency(ql_obj_t self_in) {
    return ql_obj_new_int_from_uint(common_hal_async_spi_spi_get_frequency(checked_spi(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(async_spi_spi_get_frequency_obj, async_spi_spi_get_frequency);
static BK_PROPERTY_GETTER(async_spi_spi_frequency_obj, &async_spi_spi_get_frequency_obj);

// Asks only for a live bus: demanding the lock here would keep a caller from ever getting at it to
// take it.
static ql_obj_t async_spi_spi_get_lock(ql_obj_t self_in) {
    return QL_OBJ_FROM_PTR(common_hal_async_spi_spi_get_lock(checked_spi(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(async_spi_spi_get_lock_obj, async_spi_spi_get_lock);
static BK_PROPERTY_GETTER(async_spi_spi_lock_obj, &async_spi_spi_get_lock_obj);

// The transfer rows point to asynchronous function objects, while configure is an ordinary
// function that takes effect at once and is not awaited.
static const ql_rom_map_elem_t async_spi_spi_locals_dict_table[] = {
    BK_DEINIT_ROWS(async_spi_spi_obj_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_configure), QL_ROM_PTR(&async_spi_spi_configure_obj)},
    {QL_ROM_QSTR(QL_QSTR_write), QL_ROM_PTR(&async_spi_spi_write_obj)},
    {QL_ROM_QSTR(QL_QSTR_readinto), QL_ROM_PTR(&async_spi_spi_readinto_obj)},
    {QL_ROM_QSTR(QL_QSTR_write_readinto), QL_ROM_PTR(&async_spi_spi_write_readinto_obj)},
    {QL_ROM_QSTR(QL_QSTR_frequency), QL_ROM_PTR(&async_spi_spi_frequency_obj)},
    {QL_ROM_QSTR(QL_QSTR_lock), QL_ROM_PTR(&async_spi_spi_lock_obj)},
};
static QL_DEFINE_CONST_DICT(async_spi_spi_locals_dict, async_spi_spi_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(async_spi_spi_type, QL_QSTR_SPI, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         async_spi_spi_make_new, locals_dict, &async_spi_spi_locals_dict);

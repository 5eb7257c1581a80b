// busio.UART: argument checks, the stream protocol and the properties over
// the port's UART; busio.UART.Parity.
#include "shared-bindings/busio/UART.h"

#include <cerrno>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"

// ---------------------------------------------------------------- Parity

static BK_ENUM_MEMBER(busio_uart_parity_even_obj, busio_uart_parity_type, BUSIO_UART_PARITY_EVEN, QL_QSTR_EVEN);
// EVEN and ODD are the only two members; BUSIO_UART_PARITY_NONE has no Python object, because a
// program asks for no parity by leaving the argument at None.
static BK_ENUM_MEMBER(busio_uart_parity_odd_obj, busio_uart_parity_type, BUSIO_UART_PARITY_ODD, QL_QSTR_ODD);

// A class inside a class: "busio.UART.Parity.EVEN".
static void busio_uart_parity_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    qstr name = bk_enum_self(self_in, &busio_uart_parity_type)->name;
    ql_printf(print, "%q.%q.%q.%q", QL_QSTR_busio, QL_QSTR_UART, QL_QSTR_Parity, name);
}

static const ql_rom_map_elem_t busio_uart_parity_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_ODD), QL_ROM_PTR(&busio_uart_parity_odd_obj)},
    {QL_ROM_QSTR(QL_QSTR_EVEN), QL_ROM_PTR(&busio_uart_parity_even_obj)},
};
static QL_DEFINE_CONST_DICT(busio_uart_parity_locals_dict, busio_uart_parity_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(busio_uart_parity_type, QL_QSTR_Parity, QL_TYPE_FLAG_NONE, print, busio_uart_parity_print,
                         locals_dict, &busio_uart_parity_locals_dict);

// ---------------------------------------------------------------- UART

// The time-out in seconds as given (any number) once its whole part lies in
// 0-100.
static ql_float_t validate_timeout(ql_obj_t timeout_in) {
    ql_float_t timeout = ql_obj_get_float(timeout_in);
    // The cast drops the fraction, so only the whole part is range-checked: 0.25 is checked as 0
    // and 100.9 as 100, and both pass, while 101.0 raises. The value returned keeps its fraction.
    ql_arg_validate_int_range((ql_int_t)timeout, 0, 100, QL_QSTR_timeout);
    return timeout;
}

// Builds a UART in three stages: parse the arguments, check them all, then allocate and construct.
// Keep the checks ahead of the allocation, so that a bad argument raises before there is an object
// with a finaliser.
static ql_obj_t busio_uart_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // These indexes pick entries out of vals, so their order must match the rows of allowed_args.
    // A new argument needs a place in both, at the same position.
    enum {
        ARG_tx, ARG_rx, ARG_baudrate, ARG_bits, ARG_parity, ARG_stop, ARG_timeout, ARG_receiver_buffer_size,
        ARG_rts, ARG_cts, ARG_rs485_dir, ARG_rs485_invert,
    };
    // Only tx and rx may be given by position; every later row is keyword-only.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_tx, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_rx, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_baudrate, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 9600}},
        {QL_QSTR_bits, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 8}},
        {QL_QSTR_parity, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_stop, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1}},
        {QL_QSTR_timeout, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(1)}},
        {QL_QSTR_receiver_buffer_size, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 64}},
        {QL_QSTR_rts, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_cts, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_rs485_dir, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_rs485_invert, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, QL_ARRAY_SIZE(allowed_args), allowed_args, vals);

    // Each of the five pins may be None, which arrives here as a null pointer. These checks look
    // at one pin at a time, so they cannot tell that two roles were given the same pin.
    const mcu_pin_obj_t *rx = validate_obj_is_free_pin_or_none(vals[ARG_rx].u_obj, QL_QSTR_rx);
    const mcu_pin_obj_t *tx = validate_obj_is_free_pin_or_none(vals[ARG_tx].u_obj, QL_QSTR_tx);
    const mcu_pin_obj_t *rts = validate_obj_is_free_pin_or_none(vals[ARG_rts].u_obj, QL_QSTR_rts);
    const mcu_pin_obj_t *cts = validate_obj_is_free_pin_or_none(vals[ARG_cts].u_obj, QL_QSTR_cts);
    const mcu_pin_obj_t *rs485_dir = validate_obj_is_free_pin_or_none(vals[ARG_rs485_dir].u_obj, QL_QSTR_rs485_dir);
    // One of the two may be missing, for a UART that only sends or only receives, but with neither
    // there is no data line at all.
    if (tx == nullptr && rx == nullptr) {
        ql_raise_ValueError(QL_MSG(tx_and_rx_cannot_both_be_none));
    }
    const mcu_pin_obj_t *pins[] = {tx, rx, rts, cts, rs485_dir};
    // Compares each pair once by starting k after i: tx against the four others, then rx against
    // the three left, and so on, ten comparisons for five pins.
    for (size_t i = 0; i < QL_ARRAY_SIZE(pins); i++) {
        for (size_t k = i + 1; k < QL_ARRAY_SIZE(pins); k++) {
            // Absent pins are all null and so equal to each other; without the null test, leaving
            // out both rts and cts would be reported as a duplicate.
            if (pins[i] != nullptr && pins[i] == pins[k]) {
                raise_ValueError_invalid_pins();
            }
        }
    }
    // The range check comes before the narrowing cast, so the cast cannot lose anything: 5 to 9
    // fits in a uint8_t. The buffer size and stop bits below follow the same order.
    uint8_t bits = (uint8_t)ql_arg_validate_int_range(vals[ARG_bits].u_int, 5, 9, QL_QSTR_bits);
    // 65535 is the largest value a uint16_t holds, and the lower bound of 1 rules out an empty
    // receive buffer.
    uint16_t buffer_size = (uint16_t)ql_arg_validate_int_range(vals[ARG_receiver_buffer_size].u_int, 1, 65535,
                                                               QL_QSTR_receiver_buffer_size);
    uint8_t stop = (uint8_t)ql_arg_validate_int_range(vals[ARG_stop].u_int, 1, 2, QL_QSTR_stop);
    busio_uart_parity_t parity = BUSIO_UART_PARITY_NONE;
    // The default None is not a Parity member, so it leaves BUSIO_UART_PARITY_NONE in place. A
    // member carries its C enum value, so Parity.ODD gives 2.
    if (ql_obj_is_type(vals[ARG_parity].u_obj, &busio_uart_parity_type)) {
        parity = (busio_uart_parity_t)ql_obj_to_ptr<const bk_enum_obj_t>(vals[ARG_parity].u_obj)->value;
    }
    ql_float_t timeout = validate_timeout(vals[ARG_timeout].u_obj);

    busio_uart_obj_t *self = ql_obj_malloc_with_finaliser<busio_uart_obj_t>(&busio_uart_type);
    // The null buffer leaves the object to allocate its own, of buffer_size bytes: 64 unless the
    // program asked for another size.
    common_hal_busio_uart_construct(self, tx, rx, rts, cts, rs485_dir, vals[ARG_rs485_invert].u_bool,
                                    (uint32_t)vals[ARG_baudrate].u_int, bits, parity, stop, timeout, buffer_size,
                                    nullptr, false);
    return QL_OBJ_FROM_PTR(self);
}

// The native UART of the object (a Python subclass's native part too).
static busio_uart_obj_t *native_uart(ql_obj_t self_in) {
    return bk_self<busio_uart_obj_t>(self_in);
}

// The stream functions, the property getters and setters and reset_input_buffer all fetch self
// through here, so each raises the deinitialised error before it touches the port.
static busio_uart_obj_t *live_uart(ql_obj_t self_in) {
    return bk_checked_self(native_uart(self_in), common_hal_busio_uart_deinited);
}

// One function object serves both deinit() and __del__ in the table below, so a collected UART is
// released in the same way as one closed by the program.
static BK_DEFINE_DEINIT_OBJ(busio_uart_deinit_obj, common_hal_busio_uart_deinit);

// Stream protocol read. The port's byte count and error code are handed back unchanged, so the
// time-out behaviour is the port's own.
static ql_uint_t busio_uart_read(ql_obj_t self_in, void *buf, ql_uint_t size, int *errcode) {
    busio_uart_obj_t *self = live_uart(self_in);
    // An empty read ends here and never enters the port's read, where it might wait for data
    // nobody asked for. It comes after the live check, so a deinitialised UART raises even for
    // size 0.
    if (size == 0) {
        return 0;
    }
    return (ql_uint_t)common_hal_busio_uart_read(self, static_cast<uint8_t *>(buf), size, errcode);
}

static ql_uint_t busio_uart_write(ql_obj_t self_in, const void *buf, ql_uint_t size, int *errcode) {
    busio_uart_obj_t *self = live_uart(self_in);
    return (ql_uint_t)common_hal_busio_uart_write(self, static_cast<const uint8_t *>(buf), size, errcode);
}

// Stream protocol control call, which answers polling and nothing else; other requests fail with
// EINVAL.
static ql_uint_t busio_uart_ioctl(ql_obj_t self_in, ql_uint_t request, uintptr_t arg, int *errcode) {
    busio_uart_obj_t *self = live_uart(self_in);
    if (request != QL_STREAM_POLL) {
        *errcode = EINVAL;
        return QL_STREAM_ERROR;
    }
    // Only conditions the caller asked about are reported. With both flags in arg, three bytes
    // waiting and a transmitter that is not ready, the result is QL_STREAM_POLL_RD alone; with
    // nothing ready it is 0.
    ql_uint_t ready = 0;
    if ((arg & QL_STREAM_POLL_RD) && common_hal_busio_uart_rx_characters_available(self) > 0) {
        ready |= QL_STREAM_POLL_RD;
    }
    if ((arg & QL_STREAM_POLL_WR) && common_hal_busio_uart_ready_to_tx(self)) {
        ready |= QL_STREAM_POLL_WR;
    }
    return ready;
}

static ql_obj_t busio_uart_reset_input_buffer(ql_obj_t self_in) {
    common_hal_busio_uart_clear_rx_buffer(live_uart(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_uart_reset_input_buffer_obj, busio_uart_reset_input_buffer);

static ql_obj_t busio_uart_get_baudrate(ql_obj_t self_in) {
    return ql_obj_new_int_from_uint(common_hal_busio_uart_get_baudrate(live_uart(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_uart_get_baudrate_obj, busio_uart_get_baudrate);

static ql_obj_t busio_uart_set_baudrate(ql_obj_t self_in, ql_obj_t baudrate) {
    // Self is checked before the new value is converted, so on a deinitialised UART that error
    // comes first, whatever the value is.
    busio_uart_obj_t *self = live_uart(self_in);
    common_hal_busio_uart_set_baudrate(self, (uint32_t)ql_obj_get_int(baudrate));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(busio_uart_set_baudrate_obj, busio_uart_set_baudrate);
static BK_PROPERTY_GETSET(busio_uart_baudrate_obj, &busio_uart_get_baudrate_obj, &busio_uart_set_baudrate_obj);

static ql_obj_t busio_uart_get_in_waiting(ql_obj_t self_in) {
    // The same count decides read readiness in busio_uart_ioctl, so a poll for reading reports
    // ready when this is above zero.
    return ql_obj_new_int_from_uint(common_hal_busio_uart_rx_characters_available(live_uart(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_uart_get_in_waiting_obj, busio_uart_get_in_waiting);
// Built with a getter alone, unlike baudrate and timeout, which also have setters.
static BK_PROPERTY_GETTER(busio_uart_in_waiting_obj, &busio_uart_get_in_waiting_obj);

static ql_obj_t busio_uart_get_timeout(ql_obj_t self_in) {
    return ql_obj_new_float(common_hal_busio_uart_get_timeout(live_uart(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_uart_get_timeout_obj, busio_uart_get_timeout);

static ql_obj_t busio_uart_set_timeout(ql_obj_t self_in, ql_obj_t timeout) {
    busio_uart_obj_t *self = live_uart(self_in);
    // Goes through the same check as the constructor, so the limits on the time-out hold for later
    // changes too.
    common_hal_busio_uart_set_timeout(self, validate_timeout(timeout));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(busio_uart_set_timeout_obj, busio_uart_set_timeout);
static BK_PROPERTY_GETSET(busio_uart_timeout_obj, &busio_uart_get_timeout_obj, &busio_uart_set_timeout_obj);

// The read, readline, readinto and write rows are the generic stream functions; they reach this
// UART through uart_stream_p below. Parity is listed as a plain member, which is what makes
// busio.UART.Parity resolve.
static const ql_rom_map_elem_t busio_uart_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&busio_uart_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&busio_uart_deinit_obj)},
    BK_CONTEXT_MANAGER_ROWS,
    {QL_ROM_QSTR(QL_QSTR_read), QL_ROM_PTR(&ql_stream_read_obj)},
    {QL_ROM_QSTR(QL_QSTR_readline), QL_ROM_PTR(&ql_stream_unbuffered_readline_obj)},
    {QL_ROM_QSTR(QL_QSTR_readinto), QL_ROM_PTR(&ql_stream_readinto_obj)},
    {QL_ROM_QSTR(QL_QSTR_write), QL_ROM_PTR(&ql_stream_write_obj)},
    {QL_ROM_QSTR(QL_QSTR_reset_input_buffer), QL_ROM_PTR(&busio_uart_reset_input_buffer_obj)},
    {QL_ROM_QSTR(QL_QSTR_baudrate), QL_ROM_PTR(&busio_uart_baudrate_obj)},
    {QL_ROM_QSTR(QL_QSTR_in_waiting), QL_ROM_PTR(&busio_uart_in_waiting_obj)},
    {QL_ROM_QSTR(QL_QSTR_timeout), QL_ROM_PTR(&busio_uart_timeout_obj)},
    {QL_ROM_QSTR(QL_QSTR_Parity), QL_ROM_PTR(&busio_uart_parity_type)},
};
static QL_DEFINE_CONST_DICT(busio_uart_locals_dict, busio_uart_locals_dict_table);

// Connects the generic stream functions to the three functions above. The stream carries raw
// bytes, not text, hence is_text 0.
static const ql_stream_p_t uart_stream_p = {
    .name = QL_QSTRnull, .read = busio_uart_read, .write = busio_uart_write, .ioctl = busio_uart_ioctl,
    .is_text = 0, .read_waits = 1, .pyserial_readinto_compatibility = 1};

// The accessor flag goes with the property objects in the locals table; the Parity type, whose
// table has only plain members, does without it.
QL_DEFINE_CONST_OBJ_TYPE(busio_uart_type, QL_QSTR_UART, QL_TYPE_FLAG_ACCESSOR_MEMBERS | QL_TYPE_FLAG_ITER_LINES,
                         make_new, busio_uart_make_new, protocol, &uart_stream_p, locals_dict,
                         &busio_uart_locals_dict);

// The argument tables of the I2C transfers, one pair for every I2C-like
// class: busio.I2C and bitbangio.I2C parse them whole; the device wrapper
// (vandrell_bus_device.I2CDevice) supplies the address itself and parses
// them from the second row on, into the same slots.
#pragma once
#include <cstdint>

#include "py/argcheck.h"

// readfrom_into and writeto: (address, buffer, *, start=0, end=INT32_MAX).
enum { BK_I2C_ARG_ADDRESS, BK_I2C_ARG_BUFFER, BK_I2C_ARG_START, BK_I2C_ARG_END };
inline const ql_arg_t bk_i2c_transfer_args[] = {
    {QL_QSTR_address, QL_ARG_INT | QL_ARG_REQUIRED, {.u_int = 0}},
    {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    {QL_QSTR_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
};

// writeto_then_readfrom: (address, out_buffer, in_buffer, *, out_start=0,
// out_end=INT32_MAX, in_start=0, in_end=INT32_MAX).
enum {
    BK_I2C_ARG_OUT_BUFFER = 1, BK_I2C_ARG_IN_BUFFER, BK_I2C_ARG_OUT_START, BK_I2C_ARG_OUT_END, BK_I2C_ARG_IN_START,
    BK_I2C_ARG_IN_END,
};
inline const ql_arg_t bk_i2c_write_read_args[] = {
    {QL_QSTR_address, QL_ARG_INT | QL_ARG_REQUIRED, {.u_int = 0}},
    {QL_QSTR_out_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_in_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_out_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    {QL_QSTR_out_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
    {QL_QSTR_in_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    {QL_QSTR_in_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
};

// Parses the arguments after self by one of the tables into vals (as many
// slots as the table has rows).  With `device_form` the address row is left
// out and vals[BK_I2C_ARG_ADDRESS] stays unset.
template <size_t N>
void bk_i2c_parse_args(const ql_arg_t (&table)[N], bool device_form, size_t n_args, const ql_obj_t *args,
                       ql_map_t *kw_args, ql_arg_val_t (&vals)[N]) {
    size_t skip = device_form ? 1 : 0;
    ql_arg_parse_all(n_args, args, kw_args, N - skip, table + skip, vals + skip);
}

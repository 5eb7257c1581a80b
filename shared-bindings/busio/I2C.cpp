// busio.I2C: argument checks and the locking rule over the port's I2C bus.
#include "shared-bindings/busio/I2C.h"

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/util/util.h"
#include "shared/runtime/buffer_helper.h"
#include "shared/runtime/context_manager_helpers.h"
#include "supervisor/shared/translate/translate.h"

// The largest signed 32-bit value: the default end of a buffer range.
#define BUSIO_MAXSIZE 2147483647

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
    const mcu_pin_obj_t *scl = validate_obj_is_free_pin(vals[ARG_scl].u_obj, QL_QSTR_scl);
    const mcu_pin_obj_t *sda = validate_obj_is_free_pin(vals[ARG_sda].u_obj, QL_QSTR_sda);
    busio_i2c_obj_t *self = ql_obj_malloc_with_finaliser<busio_i2c_obj_t>(&busio_i2c_type);
    common_hal_busio_i2c_construct(self, scl, sda, (uint32_t)vals[ARG_frequency].u_int,
                                   (uint32_t)vals[ARG_timeout].u_int);
    return QL_OBJ_FROM_PTR(self);
}

static busio_i2c_obj_t *native_i2c(ql_obj_t self_in) {
    return ql_obj_to_ptr<busio_i2c_obj_t>(self_in);
}

static void check_for_deinit(busio_i2c_obj_t *self) {
    if (common_hal_busio_i2c_deinited(self)) {
        raise_deinited_error();
    }
}

static void check_lock(busio_i2c_obj_t *self) {
    if (!common_hal_busio_i2c_has_lock(self)) {
        ql_raise_RuntimeError(QL_MSG(function_requires_lock));
    }
}

// A live bus that the caller holds.
static busio_i2c_obj_t *locked_i2c(ql_obj_t self_in) {
    busio_i2c_obj_t *self = native_i2c(self_in);
    check_for_deinit(self);
    check_lock(self);
    return self;
}

static void raise_on_error(int result) {
    if (result != 0) {
        ql_raise_OSError(-result);
    }
}

static ql_obj_t busio_i2c_deinit(ql_obj_t self_in) {
    common_hal_busio_i2c_deinit(native_i2c(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_i2c_deinit_obj, busio_i2c_deinit);

static ql_obj_t busio_i2c_try_lock(ql_obj_t self_in) {
    busio_i2c_obj_t *self = native_i2c(self_in);
    check_for_deinit(self);
    return ql_obj_new_bool(common_hal_busio_i2c_try_lock(self));
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_i2c_try_lock_obj, busio_i2c_try_lock);

static ql_obj_t busio_i2c_unlock(ql_obj_t self_in) {
    busio_i2c_obj_t *self = native_i2c(self_in);
    check_for_deinit(self);
    common_hal_busio_i2c_unlock(self);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(busio_i2c_unlock_obj, busio_i2c_unlock);

static ql_obj_t busio_i2c_probe(ql_obj_t self_in, ql_obj_t address_in) {
    busio_i2c_obj_t *self = locked_i2c(self_in);
    return ql_obj_new_bool(common_hal_busio_i2c_probe(self, (uint8_t)ql_obj_get_int(address_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_2(busio_i2c_probe_obj, busio_i2c_probe);

static ql_obj_t busio_i2c_scan(ql_obj_t self_in) {
    busio_i2c_obj_t *self = locked_i2c(self_in);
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

// The address and buffer range of readfrom_into and writeto.
enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
static const ql_arg_t busio_i2c_transfer_args[] = {
    {QL_QSTR_address, QL_ARG_INT | QL_ARG_REQUIRED, {.u_int = 0}},
    {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    {QL_QSTR_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = BUSIO_MAXSIZE}},
};

static uint8_t *parse_transfer(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args, ql_uint_t access,
                               uint16_t *address, size_t *length) {
    ql_arg_val_t vals[QL_ARRAY_SIZE(busio_i2c_transfer_args)];
    ql_arg_parse_all(n_args, args, kw_args, QL_ARRAY_SIZE(busio_i2c_transfer_args), busio_i2c_transfer_args, vals);
    *address = (uint16_t)vals[ARG_address].u_int;
    return static_cast<uint8_t *>(
        buffer_slice(vals[ARG_buffer].u_obj, vals[ARG_start].u_int, vals[ARG_end].u_int, access, length));
}

static ql_obj_t busio_i2c_readfrom_into(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    busio_i2c_obj_t *self = locked_i2c(pos_args[0]);
    uint16_t address;
    size_t length;
    uint8_t *data = parse_transfer(n_args - 1, pos_args + 1, kw_args, QL_BUFFER_WRITE, &address, &length);
    ql_arg_validate_length_min(length, 1, QL_QSTR_buffer);
    raise_on_error(common_hal_busio_i2c_read(self, address, data, length));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_readfrom_into_obj, 1, busio_i2c_readfrom_into);

static ql_obj_t busio_i2c_writeto(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    busio_i2c_obj_t *self = locked_i2c(pos_args[0]);
    uint16_t address;
    size_t length;
    const uint8_t *data = parse_transfer(n_args - 1, pos_args + 1, kw_args, QL_BUFFER_READ, &address, &length);
    raise_on_error(common_hal_busio_i2c_write(self, address, data, length));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_obj, 1, busio_i2c_writeto);

static ql_obj_t busio_i2c_writeto_then_readfrom(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_address, ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_address, QL_ARG_INT | QL_ARG_REQUIRED, {.u_int = 0}},
        {QL_QSTR_out_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_in_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_out_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_out_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = BUSIO_MAXSIZE}},
        {QL_QSTR_in_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_in_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = BUSIO_MAXSIZE}},
    };
    busio_i2c_obj_t *self = locked_i2c(pos_args[0]);
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, vals);
    size_t out_length, in_length;
    const uint8_t *out_data = static_cast<const uint8_t *>(buffer_slice(
        vals[ARG_out_buffer].u_obj, vals[ARG_out_start].u_int, vals[ARG_out_end].u_int, QL_BUFFER_READ, &out_length));
    uint8_t *in_data = static_cast<uint8_t *>(buffer_slice(vals[ARG_in_buffer].u_obj, vals[ARG_in_start].u_int,
                                                           vals[ARG_in_end].u_int, QL_BUFFER_WRITE, &in_length));
    ql_arg_validate_length_min(in_length, 1, QL_QSTR_in_buffer);
    raise_on_error(common_hal_busio_i2c_write_read(self, (uint16_t)vals[ARG_address].u_int, out_data, out_length,
                                                   in_data, in_length));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_then_readfrom_obj, 1, busio_i2c_writeto_then_readfrom);

static const ql_rom_map_elem_t busio_i2c_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&busio_i2c_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&busio_i2c_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&ql_identity_obj)},
    {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&default___exit___obj)},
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

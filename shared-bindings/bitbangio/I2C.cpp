// bitbangio.I2C: argument checks, the deinitialisation and lock rules, and
// the transfers' status turned into exceptions.
#include "shared-bindings/bitbangio/I2C.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/bitbangio/checks.h"
#include "shared/runtime/buffer_helper.h"
#include "shared/runtime/context_manager_helpers.h"
#include "supervisor/shared/translate/translate.h"

static bitbangio_i2c_obj_t *native_i2c(ql_obj_t self_in) {
    return ql_obj_to_ptr<bitbangio_i2c_obj_t>(self_in);
}

static constexpr auto checked_i2c = bitbangio_checked<bitbangio_i2c_obj_t, shared_module_bitbangio_i2c_deinited>;
static constexpr auto locked_i2c = bitbangio_locked<bitbangio_i2c_obj_t, shared_module_bitbangio_i2c_deinited,
                                                     shared_module_bitbangio_i2c_has_lock>;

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
    ql_int_t frequency = ql_arg_validate_int_min(args[ARG_frequency].u_int, 1, QL_QSTR_frequency);
    auto self = ql_obj_malloc_with_finaliser<bitbangio_i2c_obj_t>(&bitbangio_i2c_type);
    shared_module_bitbangio_i2c_construct(self, args[ARG_scl].u_obj, args[ARG_sda].u_obj, (uint32_t)frequency,
                                          (uint32_t)args[ARG_timeout].u_int);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t bitbangio_i2c_deinit(ql_obj_t self_in) {
    shared_module_bitbangio_i2c_deinit(native_i2c(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(bitbangio_i2c_deinit_obj, bitbangio_i2c_deinit);

static ql_obj_t bitbangio_i2c_probe(ql_obj_t self_in, ql_obj_t address) {
    bitbangio_i2c_obj_t *self = locked_i2c(self_in);
    return ql_obj_new_bool(shared_module_bitbangio_i2c_probe(self, (uint8_t)ql_obj_get_int(address)));
}
static QL_DEFINE_CONST_FUN_OBJ_2(bitbangio_i2c_probe_obj, bitbangio_i2c_probe);

static ql_obj_t bitbangio_i2c_scan(ql_obj_t self_in) {
    bitbangio_i2c_obj_t *self = locked_i2c(self_in);
    ql_obj_t found = ql_obj_new_list(0, nullptr);
    for (uint8_t address = 0x08; address <= 0x77; address++) {
        if (shared_module_bitbangio_i2c_probe(self, address)) {
            ql_obj_list_append(found, QL_OBJ_NEW_SMALL_INT(address));
        }
    }
    return found;
}
static QL_DEFINE_CONST_FUN_OBJ_1(bitbangio_i2c_scan_obj, bitbangio_i2c_scan);

static ql_obj_t bitbangio_i2c_try_lock(ql_obj_t self_in) {
    return ql_obj_new_bool(shared_module_bitbangio_i2c_try_lock(checked_i2c(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(bitbangio_i2c_try_lock_obj, bitbangio_i2c_try_lock);

static ql_obj_t bitbangio_i2c_unlock(ql_obj_t self_in) {
    shared_module_bitbangio_i2c_unlock(checked_i2c(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(bitbangio_i2c_unlock_obj, bitbangio_i2c_unlock);

// Reads into elements start..end of buffer; an empty range is refused.
static void read_range(bitbangio_i2c_obj_t *self, ql_int_t address, ql_obj_t buffer, ql_int_t start, ql_int_t end) {
    size_t len;
    auto data = static_cast<uint8_t *>(buffer_slice(buffer, start, end, QL_BUFFER_WRITE, &len));
    if (len == 0) {
        ql_raise_ValueError_varg(QL_MSG(arg_length_must_be_at_least), (qstr)QL_QSTR_buffer, 1);
    }
    check_status(shared_module_bitbangio_i2c_read(self, (uint16_t)address, data, len));
}

static void write_range(bitbangio_i2c_obj_t *self, ql_int_t address, ql_obj_t buffer, ql_int_t start, ql_int_t end,
                        bool stop) {
    size_t len;
    auto data = static_cast<const uint8_t *>(buffer_slice(buffer, start, end, QL_BUFFER_READ, &len));
    check_status(shared_module_bitbangio_i2c_write(self, (uint16_t)address, data, len, stop));
}

enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
static const ql_arg_t bitbangio_i2c_buffer_args[] = {
    {QL_QSTR_address, QL_ARG_REQUIRED | QL_ARG_INT, {}},
    {QL_QSTR_buffer, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
    {QL_QSTR_start, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 0}},
    {QL_QSTR_end, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = INT32_MAX}},
};

static ql_obj_t bitbangio_i2c_readfrom_into(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    bitbangio_i2c_obj_t *self = locked_i2c(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(bitbangio_i2c_buffer_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(bitbangio_i2c_buffer_args),
                     bitbangio_i2c_buffer_args, args);
    read_range(self, args[ARG_address].u_int, args[ARG_buffer].u_obj, args[ARG_start].u_int, args[ARG_end].u_int);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitbangio_i2c_readfrom_into_obj, 1, bitbangio_i2c_readfrom_into);

static ql_obj_t bitbangio_i2c_writeto(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    bitbangio_i2c_obj_t *self = locked_i2c(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(bitbangio_i2c_buffer_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(bitbangio_i2c_buffer_args),
                     bitbangio_i2c_buffer_args, args);
    write_range(self, args[ARG_address].u_int, args[ARG_buffer].u_obj, args[ARG_start].u_int, args[ARG_end].u_int,
                true);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitbangio_i2c_writeto_obj, 1, bitbangio_i2c_writeto);

// The write goes out without a stop; the read begins with a repeated start.
static ql_obj_t bitbangio_i2c_writeto_then_readfrom(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_address, ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_address, QL_ARG_REQUIRED | QL_ARG_INT, {}},
        {QL_QSTR_out_buffer, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_in_buffer, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_out_start, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_out_end, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = INT32_MAX}},
        {QL_QSTR_in_start, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_in_end, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = INT32_MAX}},
    };
    bitbangio_i2c_obj_t *self = locked_i2c(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_int_t address = args[ARG_address].u_int;
    write_range(self, address, args[ARG_out_buffer].u_obj, args[ARG_out_start].u_int, args[ARG_out_end].u_int,
                false);
    read_range(self, address, args[ARG_in_buffer].u_obj, args[ARG_in_start].u_int, args[ARG_in_end].u_int);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitbangio_i2c_writeto_then_readfrom_obj, 1, bitbangio_i2c_writeto_then_readfrom);

static const ql_rom_map_elem_t bitbangio_i2c_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&bitbangio_i2c_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&bitbangio_i2c_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&ql_identity_obj)},
    {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&default___exit___obj)},
    {QL_ROM_QSTR(QL_QSTR_probe), QL_ROM_PTR(&bitbangio_i2c_probe_obj)},
    {QL_ROM_QSTR(QL_QSTR_scan), QL_ROM_PTR(&bitbangio_i2c_scan_obj)},
    {QL_ROM_QSTR(QL_QSTR_try_lock), QL_ROM_PTR(&bitbangio_i2c_try_lock_obj)},
    {QL_ROM_QSTR(QL_QSTR_unlock), QL_ROM_PTR(&bitbangio_i2c_unlock_obj)},
    {QL_ROM_QSTR(QL_QSTR_writeto), QL_ROM_PTR(&bitbangio_i2c_writeto_obj)},
    {QL_ROM_QSTR(QL_QSTR_readfrom_into), QL_ROM_PTR(&bitbangio_i2c_readfrom_into_obj)},
    {QL_ROM_QSTR(QL_QSTR_writeto_then_readfrom), QL_ROM_PTR(&bitbangio_i2c_writeto_then_readfrom_obj)},
};
static QL_DEFINE_CONST_DICT(bitbangio_i2c_locals_dict, bitbangio_i2c_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(bitbangio_i2c_type, QL_QSTR_I2C, QL_TYPE_FLAG_NONE, make_new, bitbangio_i2c_make_new,
                         locals_dict, &bitbangio_i2c_locals_dict);

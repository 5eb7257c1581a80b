// aesio.AES(key, mode=MODE_ECB, IV=None, counter=None, segment_size=8):
// validates keys, IVs, modes and buffer lengths for the shared module.
#include "shared-bindings/aesio/AES.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "py/translate.h"

// Checks the Python arguments and hands raw pointers and lengths to the common_hal_aesio_aes
// functions, which do the cipher work. The constructor and rekey share get_key and get_iv, and the
// constructor and the mode setter share validate_mode, so the same rules hold at both entries.
// encrypt_into and decrypt_into differ only in the operation they give to transform_into, which
// copies the source to the destination and has it worked on there. The object's current mode
// decides which lengths are accepted, so setting the mode changes the rule for later calls.
static aesio_aes_obj_t *native_aes(ql_obj_t self_in) {
    return bk_checked<aesio_aes_obj_t>(self_in);
}

// Answers a pointer into the caller's own buffer, with no copy made here, and stores the length,
// which picks AES-128, -192 or -256. The length is written only once it has passed the check.
static const uint8_t *get_key(ql_obj_t key_in, uint32_t *key_length) {
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(key_in, &bufinfo, QL_BUFFER_READ);
    if (bufinfo.len != 16 && bufinfo.len != 24 && bufinfo.len != 32) {
        ql_raise_ValueError(QL_MSG(key_must_be_16_24_or_32_bytes_long));
    }
    *key_length = (uint32_t)bufinfo.len;
    return static_cast<const uint8_t *>(bufinfo.buf);
}

// The IV's 16 bytes, or null when it is not given (null or None).  Anything
// else without a buffer is refused rather than taken as a zero IV.
static const uint8_t *get_iv(ql_obj_t iv_in) {
    if (iv_in == QL_OBJ_NULL || iv_in == ql_const_none) {
        return nullptr;
    }
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(iv_in, &bufinfo, QL_BUFFER_READ);
    if (bufinfo.len != AES_BLOCKLEN) {
        ql_raise_ValueError_varg(QL_MSG(arg_length_must_be), (qstr)QL_QSTR_IV, AES_BLOCKLEN);
    }
    return static_cast<const uint8_t *>(bufinfo.buf);
}

// Tests the full-width integer before it is narrowed to int, so a large number cannot wrap round
// to a supported mode.
static int validate_mode(ql_int_t mode) {
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        ql_raise_NotImplementedError(QL_MSG(requested_aes_mode_is_unsupported));
    }
    return (int)mode;
}

static ql_obj_t aesio_aes_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *all_args) {
    // These indexes must keep the order of allowed_args, since the parser fills args by position
    // in that table.
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_key, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_mode, QL_ARG_INT, {.u_int = AES_MODE_ECB}},
        {QL_QSTR_IV, QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_counter, QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_segment_size, QL_ARG_INT, {.u_int = 8}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    uint32_t key_length;
    // Key, mode, IV and counter are all read before the object is allocated, so a refused argument
    // leaves no half-built object behind.
    const uint8_t *key = get_key(args[ARG_key].u_obj, &key_length);
    int mode = validate_mode(args[ARG_mode].u_int);
    const uint8_t *iv = get_iv(args[ARG_IV].u_obj);
    // A counter that is not given counts as 0; a given integer is truncated to fit rather than
    // range checked.
    int counter = args[ARG_counter].u_obj == QL_OBJ_NULL ? 0 : (int)ql_obj_get_int_truncated(args[ARG_counter].u_obj);
    aesio_aes_obj_t *self = ql_obj_malloc<aesio_aes_obj_t>(type);
    common_hal_aesio_aes_construct(self, key, key_length, iv, mode, counter);
    return QL_OBJ_FROM_PTR(self);
}

// rekey(key, IV=None): new round keys; the chain starts again from the IV
// (zeros without one).
static ql_obj_t aesio_aes_rekey(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_key, ARG_IV };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_key, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_IV, QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // The object itself is pos_args[0], so parsing starts one argument later.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    uint32_t key_length;
    const uint8_t *key = get_key(args[ARG_key].u_obj, &key_length);
    const uint8_t *iv = get_iv(args[ARG_IV].u_obj);
    // Reached only when both the key and the IV have passed, so a refused argument leaves the old
    // round keys in use.
    common_hal_aesio_aes_rekey(native_aes(pos_args[0]), key, key_length, iv);
    return ql_const_none;
}
// The 1 covers only the object itself; a missing key is caught by the argument parser, which also
// lets it be given by keyword.
static QL_DEFINE_CONST_FUN_OBJ_KW(aesio_aes_rekey_obj, 1, aesio_aes_rekey);

// The checks of encrypt_into and decrypt_into, in order; answers the length.
static size_t validate_length(aesio_aes_obj_t *self, size_t src_length, size_t dest_length) {
    if (src_length != dest_length) {
        ql_raise_ValueError(QL_MSG(source_and_destination_buffers_must_be_the_same_length));
    }
    // ECB takes exactly one block per call: 16 bytes pass, while 0 and 32 are refused.
    if (self->mode == AES_MODE_ECB && src_length != AES_BLOCKLEN) {
        ql_raise_ValueError(QL_MSG(ecb_only_operates_on_16_bytes_at_a_time));
    }
    // CBC takes whole blocks, including none: 0 and 32 pass, 20 does not. CTR has no rule here
    // beyond equal lengths, so 20 is accepted there.
    if (self->mode == AES_MODE_CBC && src_length % AES_BLOCKLEN != 0) {
        ql_raise_ValueError(QL_MSG(cbc_blocks_must_be_multiples_of_16_bytes));
    }
    return src_length;
}

// Copies src into dest, then transforms dest in place with `op`.
static ql_obj_t transform_into(ql_obj_t self_in, ql_obj_t src_in, ql_obj_t dest_in,
                               void (*op)(aesio_aes_obj_t *, uint8_t *, size_t)) {
    aesio_aes_obj_t *self = native_aes(self_in);
    ql_buffer_info_t src, dest;
    ql_get_buffer_raise(src_in, &src, QL_BUFFER_READ);
    ql_get_buffer_raise(dest_in, &dest, QL_BUFFER_WRITE);
    // The lengths are checked before the copy, so a refused call leaves the destination as it was.
    size_t length = validate_length(self, src.len, dest.len);
    // An empty buffer may have no data pointer, and memmove must not be given a null one even for
    // 0 bytes.
    if (length != 0) {
        // memmove allows source and destination to be the same buffer or to overlap. Where they
        // share bytes, the source changes too.
        memmove(dest.buf, src.buf, length);
    }
    op(self, static_cast<uint8_t *>(dest.buf), length);
    return ql_const_none;
}

static ql_obj_t aesio_aes_encrypt_into(ql_obj_t self_in, ql_obj_t src_in, ql_obj_t dest_in) {
    return transform_into(self_in, src_in, dest_in, common_hal_aesio_aes_encrypt);
}
static QL_DEFINE_CONST_FUN_OBJ_3(aesio_aes_encrypt_into_obj, aesio_aes_encrypt_into);

static ql_obj_t aesio_aes_decrypt_into(ql_obj_t self_in, ql_obj_t src_in, ql_obj_t dest_in) {
    return transform_into(self_in, src_in, dest_in, common_hal_aesio_aes_decrypt);
}
static QL_DEFINE_CONST_FUN_OBJ_3(aesio_aes_decrypt_into_obj, aesio_aes_decrypt_into);

static ql_obj_t aesio_aes_get_mode(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(native_aes(self_in)->mode);
}
static QL_DEFINE_CONST_FUN_OBJ_1(aesio_aes_get_mode_obj, aesio_aes_get_mode);

// The new mode is validated before the object is changed, so an unsupported number leaves the old
// mode in force.
static ql_obj_t aesio_aes_set_mode(ql_obj_t self_in, ql_obj_t mode_in) {
    aesio_aes_obj_t *self = native_aes(self_in);
    common_hal_aesio_aes_set_mode(self, validate_mode(ql_obj_get_int(mode_in)));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(aesio_aes_set_mode_obj, aesio_aes_set_mode);

// Getter, setter and deleter, in that order; None in the last place means the mode cannot be
// deleted.
static const ql_obj_property_t aesio_aes_mode_obj = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&aesio_aes_get_mode_obj), QL_OBJ_FROM_PTR(&aesio_aes_set_mode_obj), ql_const_none}};

static const ql_rom_map_elem_t aesio_aes_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_AES)},
    {QL_ROM_QSTR(QL_QSTR_encrypt_into), QL_ROM_PTR(&aesio_aes_encrypt_into_obj)},
    {QL_ROM_QSTR(QL_QSTR_decrypt_into), QL_ROM_PTR(&aesio_aes_decrypt_into_obj)},
    {QL_ROM_QSTR(QL_QSTR_rekey), QL_ROM_PTR(&aesio_aes_rekey_obj)},
    {QL_ROM_QSTR(QL_QSTR_mode), QL_ROM_PTR(&aesio_aes_mode_obj)},
};
static QL_DEFINE_CONST_DICT(aesio_aes_locals_dict, aesio_aes_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, QL_QSTR_AES, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new, aesio_aes_make_new,
                         locals_dict, &aesio_aes_locals_dict);

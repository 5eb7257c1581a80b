// hashlib's Hash: update, digest and digest_size.  Made by hashlib.new.
#include "shared-bindings/hashlib/Hash.h"

#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Gives Python the members of a running hash: each turns self into the native record with a type
// check and then calls the common_hal operation. The type has no make_new, so instances come from
// hashlib.new, which has already started the algorithm. The record carries the running state
// between calls, and taking a digest does not end it, so update and digest can alternate.
static hashlib_hash_obj_t *native_hash(ql_obj_t self_in) {
    return bk_checked<hashlib_hash_obj_t>(self_in);
}

static ql_obj_t hashlib_hash_update(ql_obj_t self_in, ql_obj_t data_in) {
    ql_buffer_info_t bufinfo;
    // An argument without a readable buffer raises here, before the hash state is touched.
    ql_get_buffer_raise(data_in, &bufinfo, QL_BUFFER_READ);
    common_hal_hashlib_hash_update(native_hash(self_in), static_cast<const uint8_t *>(bufinfo.buf), bufinfo.len);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(hashlib_hash_update_obj, hashlib_hash_update);

static ql_obj_t hashlib_hash_digest(ql_obj_t self_in) {
    hashlib_hash_obj_t *self = native_hash(self_in);
    // Sized for the largest PSA hash, so both algorithms fit; only the first 20 or 32 bytes are
    // copied into the result.
    uint8_t digest[PSA_HASH_MAX_SIZE];
    size_t size = common_hal_hashlib_hash_get_digest_size(self);
    common_hal_hashlib_hash_digest(self, digest, sizeof(digest));
    return ql_obj_new_bytes(digest, size);
}
static QL_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_digest_obj, hashlib_hash_digest);

static ql_obj_t hashlib_hash_get_digest_size(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)common_hal_hashlib_hash_get_digest_size(native_hash(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_get_digest_size_obj, hashlib_hash_get_digest_size);

// Only the getter is filled in; None for setter and deleter makes the property read-only.
static const ql_obj_property_t hashlib_hash_digest_size_obj = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&hashlib_hash_get_digest_size_obj), ql_const_none, ql_const_none}};

static const ql_rom_map_elem_t hashlib_hash_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_digest_size), QL_ROM_PTR(&hashlib_hash_digest_size_obj)},
    {QL_ROM_QSTR(QL_QSTR_update), QL_ROM_PTR(&hashlib_hash_update_obj)},
    {QL_ROM_QSTR(QL_QSTR_digest), QL_ROM_PTR(&hashlib_hash_digest_obj)},
};
static QL_DEFINE_CONST_DICT(hashlib_hash_locals_dict, hashlib_hash_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, QL_QSTR_Hash, QL_TYPE_FLAG_ACCESSOR_MEMBERS, locals_dict,
                         &hashlib_hash_locals_dict);

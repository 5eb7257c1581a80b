// nvm.ByteArray: len and truth, reading and writing single bytes and
// step-1 slices.  Every write goes to the flash at once.
#include "shared-bindings/nvm/ByteArray.h"

#include "py/argcheck.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objslice.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/translate.h"

// Serves len(), truth tests and indexing on the non-volatile memory object. One subscript function
// handles every form of access and tells them apart by value: QL_OBJ_SENTINEL is a read,
// QL_OBJ_NULL a deletion, and the rest a store. Slices branch off to a helper, and both paths
// resolve the index against the port's length before touching the memory. Writes meet in
// write_or_raise, which turns a refusal by the flash into RuntimeError.
static const nvm_bytearray_obj_t *native_nvm(ql_obj_t self_in) {
    return bk_checked<nvm_bytearray_obj_t>(self_in);
}

static ql_obj_t nvm_bytearray_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    uint32_t len = common_hal_nvm_bytearray_get_length(native_nvm(self_in));
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(len != 0);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)len);
        default:
            return QL_OBJ_NULL;
    }
}

static void write_or_raise(const nvm_bytearray_obj_t *self, uint32_t start, const uint8_t *values, uint32_t len) {
    if (!common_hal_nvm_bytearray_set_bytes(self, start, values, len)) {
        ql_raise_RuntimeError(QL_MSG(nvm_write_failed));
    }
}

static ql_obj_t nvm_bytearray_slice(const nvm_bytearray_obj_t *self, ql_obj_t index, ql_obj_t value) {
    ql_bound_slice_t slice;
    if (!ql_seq_get_fast_slice_indexes(common_hal_nvm_bytearray_get_length(self), index, &slice)) {
        ql_raise_NotImplementedError(QL_MSG(only_slices_with_step_1));
    }
    // A reversed range such as [5:2] counts as empty. Without the comparison, 2 - 5 cast to
    // uint32_t would ask for 4294967293 bytes.
    uint32_t len = slice.stop > slice.start ? (uint32_t)(slice.stop - slice.start) : 0;
    if (value == QL_OBJ_SENTINEL) {
        uint8_t *items = static_cast<uint8_t *>(m_malloc(len));
        common_hal_nvm_bytearray_get_bytes(self, (uint32_t)slice.start, len, items);
        // The new bytearray takes over the heap buffer by reference, so items must not be freed or
        // reused here.
        return ql_obj_new_bytearray_by_ref(len, items);
    }
    if (!ql_obj_is_type(value, &ql_type_array) && !ql_obj_is_type(value, &ql_type_bytearray) &&
        !ql_obj_is_type(value, &ql_type_memoryview) && !ql_obj_is_type(value, &ql_type_bytes)) {
        ql_raise_NotImplementedError(QL_MSG(array_bytes_required_on_right));
    }
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(value, &bufinfo, QL_BUFFER_READ);
    // The memory cannot grow or shrink, so a slice store must match exactly: a three-byte value
    // for nvm[0:4] raises.
    if (bufinfo.len != len) {
        ql_raise_ValueError(QL_MSG(slice_and_value_different_lengths));
    }
    // The length test counts bytes, so an array of two 16-bit items would pass it for a four-byte
    // slice; this test on the item size turns it away.
    if (ql_binary_get_size('@', bufinfo.typecode, nullptr) != 1) {
        ql_raise_ValueError(QL_MSG(array_values_single_bytes));
    }
    write_or_raise(self, (uint32_t)slice.start, static_cast<const uint8_t *>(bufinfo.buf), len);
    return ql_const_none;
}

static ql_obj_t nvm_bytearray_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value) {
    const nvm_bytearray_obj_t *self = native_nvm(self_in);
    if (value == QL_OBJ_NULL) {
        return QL_OBJ_NULL;  // item deletion is not supported
    }
    if (ql_obj_is_type(index, &ql_type_slice)) {
        return nvm_bytearray_slice(self, index, value);
    }
    uint32_t i = (uint32_t)ql_get_index(self->base.type, common_hal_nvm_bytearray_get_length(self), index, false);
    if (value == QL_OBJ_SENTINEL) {
        uint8_t byte;
        common_hal_nvm_bytearray_get_bytes(self, i, 1, &byte);
        return QL_OBJ_NEW_SMALL_INT(byte);
    }
    // The range check runs before the value is narrowed; a bare cast would store 256 as 0.
    uint8_t byte = (uint8_t)ql_arg_validate_int_range(ql_obj_get_int(value), 0, 255, QL_QSTR_bytes);
    write_or_raise(self, i, &byte, 1);
    return ql_const_none;
}

QL_DEFINE_CONST_OBJ_TYPE(nvm_bytearray_type, QL_QSTR_ByteArray, QL_TYPE_FLAG_NONE, unary_op, nvm_bytearray_unary_op,
                         subscr, nvm_bytearray_subscr);

// nvm.ByteArray: byte-wise access to the board's non-volatile memory through
// one constant object (microcontroller.nvm).
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/util/kit.h"

// The port serves its flash partition and ignores both fields.
struct nvm_bytearray_obj_t {
    ql_obj_base_t base;
    uint32_t start_address;
    uint32_t len;
};

extern const ql_obj_type_t nvm_bytearray_type;
BK_TYPE_OF(nvm_bytearray_obj_t, nvm_bytearray_type);
extern const nvm_bytearray_obj_t common_hal_mcu_nvm_obj;

// The memory's size in bytes, 0 when it cannot be used.
uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *self);
// Reads `len` bytes at `start_index` (in range); a failed read raises OSError.
void common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index, uint32_t len,
                                        uint8_t *values);
// Writes `len` bytes at `start_index` (in range); false when the flash
// refused.
bool common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index,
                                        const uint8_t *values, uint32_t len);

BK_CLASS_WITHOUT_DEINIT(nvm_bytearray_obj_t);

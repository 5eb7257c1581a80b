// Format walking of the struct module: record sizes, packing and unpacking.
// Every field but 's' goes through the value codec shared with array.
#pragma once
#include "py/obj.h"

// The record size of a format (str or bytes); ValueError "bad typecode" for
// a code the codec does not know.
size_t shared_modules_struct_calcsize(ql_obj_t fmt_in);
// The values copied into a new heap array (which the caller keeps alive
// through the returned start), each one a numeric field takes converted as
// ql_binary_plain_val converts it, so that packing them runs no Python code.
// A caller packing into a buffer that such code could resize converts first.
ql_obj_t *shared_modules_struct_plain_values(ql_obj_t fmt_in, size_t n_args, const ql_obj_t *args);
// Packs the n_args values from p, with end_p the first byte beyond the room;
// RuntimeError when the record does not fit (before anything is written),
// ValueError when the value count is wrong (after the writes).
void shared_modules_struct_pack_into(ql_obj_t fmt_in, uint8_t *p, uint8_t *end_p, size_t n_args,
                                     const ql_obj_t *args);
// The values of the record at p as a tuple; end_p is the first byte beyond
// the data, which the record must end on exactly when exact_size is set.
ql_obj_t shared_modules_struct_unpack_from(ql_obj_t fmt_in, const uint8_t *p, const uint8_t *end_p,
                                           bool exact_size);

// MessagePack encoding and decoding straight on a stream, one small
// transfer per field, with no intermediate buffer.
#pragma once
#include "py/obj.h"

// Writes obj to the stream (which must support writing).  default, when not
// None, is called for an object that cannot be packed and its result packed
// in its place (without default).
void common_hal_msgpack_pack(ql_obj_t obj, ql_obj_t stream_obj, ql_obj_t default_handler);
// Reads exactly one value from the stream.  Extensions go to ext_hook when
// it is not None; arrays become lists when use_list is set, else tuples.
ql_obj_t common_hal_msgpack_unpack(ql_obj_t stream_obj, ql_obj_t ext_hook, bool use_list);

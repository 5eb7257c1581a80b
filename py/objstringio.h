// io.StringIO and io.BytesIO: in-memory text and byte streams over one
// growable buffer.
#pragma once
#include "py/misc.h"
#include "py/obj.h"

// A stream made from a str or bytes reads that object's text in place (a
// fixed buffer, ref_obj keeping the object alive) until its first write
// copies the content out.  vstr is null once the stream is closed.  pos may
// lie beyond the end of the content after a seek.
struct ql_obj_stringio_t {
    ql_obj_base_t base;
    ql_ptr<vstr_t> vstr;
    ql_uint_t pos;
    ql_obj_t ref_obj;
};

extern const ql_obj_type_t ql_type_stringio;
extern const ql_obj_type_t ql_type_bytesio;

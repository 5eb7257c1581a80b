// zlib.decompress over the inflater in lib/uzlib.  The output buffer starts
// at the input size rounded up to 16 bytes and grows 256 bytes at a time; it
// is pointer-free memory, handed over whole to the resulting bytearray.
#include "shared-module/zlib/__init__.h"

#include "lib/uzlib/uzlib.h"
#include "py/loopcheck.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/runtime.h"

#define ZLIB_GROWTH (256)

// Moves the decompressor's output range onto a buffer that now starts at
// buf and holds room bytes, of which produced are written.
static void set_output(uzlib_uncomp *d, uint8_t *buf, size_t produced, size_t room) {
    d->dest_start = buf;
    d->dest = buf + produced;
    d->dest_limit = buf + room;
}

ql_obj_t common_hal_zlib_decompress(ql_obj_t data, ql_int_t wbits) {
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(data, &bufinfo, QL_BUFFER_READ);

    uzlib_uncomp *decomp = static_cast<uzlib_uncomp *>(m_malloc(sizeof(uzlib_uncomp)));
    uzlib_uncompress_init(decomp, nullptr, 0);
    size_t dest_buf_size = (bufinfo.len + 15) & ~(size_t)15;
    uint8_t *dest_buf = static_cast<uint8_t *>(m_malloc_without_collect(dest_buf_size));
    decomp->source = static_cast<const uint8_t *>(bufinfo.buf);
    decomp->source_limit = decomp->source + bufinfo.len;
    set_output(decomp, dest_buf, 0, dest_buf_size);

    int st = 0;
    if (wbits >= 16) {
        st = uzlib_gzip_parse_header(decomp);
    } else if (wbits >= 0) {
        st = uzlib_zlib_parse_header(decomp);
    }
    while (st >= 0) {
        st = uzlib_uncompress_chksum(decomp);
        if (st != TINF_OK) {
            break;
        }
        size_t produced = decomp->dest - dest_buf;
        dest_buf_size += ZLIB_GROWTH;
        dest_buf = static_cast<uint8_t *>(dest_buf != nullptr ? m_realloc(dest_buf, dest_buf_size)
                                                              : m_malloc_without_collect(dest_buf_size));
        set_output(decomp, dest_buf, produced, dest_buf_size);
        // The output a few bytes of input make has no bound but the heap.
        // (An interrupt leaves the buffers to the collector.)
        ql_loop_turn_bytes(ZLIB_GROWTH);
    }
    if (st < 0) {
        m_free(dest_buf);
        m_free(decomp);
        ql_raise_type_arg(&ql_type_ValueError, QL_OBJ_NEW_SMALL_INT(st));
    }
    size_t final_sz = decomp->dest - dest_buf;
    m_free(decomp);
    if (final_sz == 0) {
        m_free(dest_buf);
        dest_buf = nullptr;
    } else if (final_sz < dest_buf_size) {
        dest_buf = static_cast<uint8_t *>(m_realloc(dest_buf, final_sz));
    }
    return ql_obj_new_bytearray_by_ref(final_sz, dest_buf);
}

// The memory byte reader.
#include "py/reader.h"
#include "py/misc.h"

// The state is allocated before any field of reader is set, so a MemoryError leaves the caller's
// record unchanged.
void ql_reader_new_mem(ql_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    ql_reader_mem_t *rm = m_new<ql_reader_mem_t>(1);
    rm->free_len = free_len;
    rm->beg = buf;
    rm->cur = buf;
    rm->end = buf + len;
    reader->data = rm;
    reader->readbyte = ql_reader_mem_readbyte;
    reader->close = ql_reader_mem_close;
}

ql_uint_t ql_reader_mem_readbyte(void *data) {
    ql_reader_mem_t *rm = static_cast<ql_reader_mem_t *>(data);
    if (rm->cur < rm->end) {
        // Bytes are unsigned, so 0xFF comes back as 255, distinct from QL_READER_EOF.
        return *rm->cur++;
    }
    return QL_READER_EOF;
}

void ql_reader_mem_close(void *data) {
    ql_reader_mem_t *rm = static_cast<ql_reader_mem_t *>(data);
    if (rm->free_len != 0 && rm->free_len != (size_t)-1) {
        // Frees from beg, because cur has moved with reading.
        m_free(const_cast<uint8_t *>(rm->beg));
    }
    // Freed last, since beg and free_len are read from it; a second close would use freed memory.
    m_free(rm);
}

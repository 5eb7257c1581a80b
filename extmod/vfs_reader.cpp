// The byte reader over a file of the filesystem, through which the lexer
// and the loader of precompiled modules read source and .qly files.  The
// file is read through a small buffer, one stream read per refill, and
// pending events get a turn before each refill.
#include <cerrno>

#include "extmod/vfs.h"
#include "py/misc.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

struct ql_reader_vfs_t {
    ql_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    uint8_t buf[];
};

constexpr ql_uint_t kDefaultBufSize = 25;

// A read error raises: a program cut short by a failing device must not
// compile as if the file had ended there.
ql_uint_t ql_reader_vfs_readbyte(void *data) {
    ql_reader_vfs_t *reader = static_cast<ql_reader_vfs_t *>(data);
    if (reader->bufpos >= reader->buflen) {
        if (reader->buflen < reader->bufsize) {
            return QL_READER_EOF;
        }
        ql_event_handle_nowait();
        int errcode;
        size_t n = ql_stream_rw(reader->file, reader->buf, reader->bufsize, &errcode, QL_STREAM_RW_ONCE);
        if (errcode != 0) {
            ql_raise_OSError(errcode);
        }
        reader->buflen = (uint8_t)n;
        reader->bufpos = 0;
        if (n == 0) {
            return QL_READER_EOF;
        }
    }
    return reader->buf[reader->bufpos++];
}

// A read-only file loses nothing at close, so a close error (a device that
// failed a read before) is not raised over whatever the reader's user is
// handling.
void ql_reader_vfs_close(void *data) {
    ql_reader_vfs_t *reader = static_cast<ql_reader_vfs_t *>(data);
    int errcode;
    ql_get_stream(reader->file)->ioctl(reader->file, QL_STREAM_CLOSE, 0, &errcode);
    m_free(reader);
}

} // namespace

void ql_reader_new_file(ql_reader_t *reader, qstr filename) {
    ql_obj_t args[2] = {QL_OBJ_NEW_QSTR(filename), QL_OBJ_NEW_QSTR(QL_QSTR_rb)};
    ql_obj_t file = ql_vfs_open(2, args, nullptr);
    const ql_stream_p_t *stream = ql_get_stream_raise(file, QL_STREAM_OP_READ | QL_STREAM_OP_IOCTL);
    int errcode = 0;
    ql_uint_t bufsize = stream->ioctl(file, QL_STREAM_GET_BUFFER_SIZE, 0, &errcode);
    if (bufsize == QL_STREAM_ERROR || bufsize == 0) {
        bufsize = kDefaultBufSize;
    } else if (bufsize < 9) {
        bufsize = 9;
    } else if (bufsize > 255) {
        bufsize = 255;
    }
    ql_reader_vfs_t *rf = static_cast<ql_reader_vfs_t *>(m_malloc(sizeof(ql_reader_vfs_t) + bufsize));
    rf->file = file;
    rf->bufsize = (uint8_t)bufsize;
    size_t n = ql_stream_rw(file, rf->buf, bufsize, &errcode, QL_STREAM_RW_ONCE);
    if (errcode != 0) {
        ql_raise_OSError(errcode);
    }
    rf->buflen = (uint8_t)n;
    rf->bufpos = 0;
    reader->data = rf;
    reader->readbyte = ql_reader_vfs_readbyte;
    reader->close = ql_reader_vfs_close;
}

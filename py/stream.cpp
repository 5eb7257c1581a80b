// The stream protocol helpers: the transfer loop over a stream's read and
// write functions, the shared stream methods and the line iterator.
//
// Nothing here keeps a buffer between calls: reads of everything grow a
// buffer in fixed steps, text reads never read past the characters asked
// for, and line reads go byte by byte.
#include "py/stream.h"

#include <algorithm>
#include <cstring>

#include "py/bufferlend.h"
#include "py/moderrno.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/proto.h"
#include "py/runtime.h"
#include "py/translate.h"

// Growth step of a read of everything.
#define READ_ALL_STEP (256)
// The largest count handed to a stream function in one call, so that it
// never meets the error marker.
#define MAX_CHUNK ((size_t)0x7fffffff)

const ql_stream_p_t *ql_get_stream(ql_obj_t obj) {
    // Stream functions take a subclass instance themselves (each finds its
    // native part), so the object stays as the caller holds it.
    return static_cast<const ql_stream_p_t *>(ql_proto_get(QL_QSTRnull, &obj));
}

bool ql_stream_writes_through_python(ql_obj_t obj) {
    const ql_stream_p_t *stream = ql_get_stream(obj);
    if (stream != nullptr && stream->ioctl != nullptr) {
        int errcode = 0;
        ql_uint_t answer = stream->ioctl(obj, QL_STREAM_WRITES_THROUGH_PYTHON, 0, &errcode);
        if (answer != QL_STREAM_ERROR) {
            return answer != 0;
        }
    }
    return (ql_obj_get_type(obj)->flags & QL_TYPE_FLAG_USER_CLASS) != 0;
}

bool ql_stream_close_waits(ql_obj_t obj) {
    const ql_stream_p_t *stream = ql_get_stream(obj);
    if (stream != nullptr && stream->ioctl != nullptr) {
        int errcode = 0;
        ql_uint_t answer = stream->ioctl(obj, QL_STREAM_CLOSE_WAITS, 0, &errcode);
        return answer != QL_STREAM_ERROR && answer != 0;
    }
    return false;
}

const ql_stream_p_t *ql_get_stream_raise(ql_obj_t obj, int flags) {
    const ql_stream_p_t *stream = ql_get_stream(obj);
    if (stream == nullptr || ((flags & QL_STREAM_OP_READ) && stream->read == nullptr) ||
        ((flags & QL_STREAM_OP_WRITE) && stream->write == nullptr) ||
        ((flags & QL_STREAM_OP_IOCTL) && stream->ioctl == nullptr)) {
        ql_raise_OSError_msg(QL_MSG(stream_operation_not_supported));
    }
    return stream;
}

size_t ql_stream_rw(ql_obj_t stream_obj, void *buf_in, size_t size, int *errcode, uint8_t flags) {
    bool writing = (flags & QL_STREAM_RW_WRITE) != 0;
    const ql_stream_p_t *stream = ql_get_stream_raise(stream_obj, writing ? QL_STREAM_OP_WRITE : QL_STREAM_OP_READ);
    uint8_t *buf = static_cast<uint8_t *>(buf_in);
    size_t done = 0;
    *errcode = 0;
    if (!writing && stream->read_waits) {
        flags |= QL_STREAM_RW_ONCE;
    }
    while (size > 0) {
        ql_uint_t chunk = (ql_uint_t)(size < MAX_CHUNK ? size : MAX_CHUNK);
        ql_uint_t n = writing ? stream->write(stream_obj, buf, chunk, errcode)
                              : stream->read(stream_obj, buf, chunk, errcode);
        if (n == QL_STREAM_ERROR) {
            // A stream that would block after moving some bytes has done
            // what it could: that is a partial success.
            if (*errcode == QL_EAGAIN && done != 0) {
                *errcode = 0;
            }
            break;
        }
        if (n == 0) {
            break;
        }
        assert(n <= chunk && "stream moved more bytes than asked");
        done += n;
        buf += n;
        size -= n;
        if (flags & QL_STREAM_RW_ONCE) {
            break;
        }
    }
    return done;
}

ql_obj_t ql_stream_write(ql_obj_t stream, const void *buf, size_t len, uint8_t flags) {
    int error;
    size_t done = ql_stream_rw(stream, const_cast<void *>(buf), len, &error, flags);
    if (error == QL_EAGAIN) {
        return ql_const_none;
    }
    if (error != 0) {
        ql_raise_OSError(error);
    }
    return ql_obj_new_int_from_uint((ql_uint_t)done);
}

void ql_stream_write_adaptor(void *self, const char *buf, size_t len) {
    ql_stream_write(QL_OBJ_FROM_PTR(self), buf, len, QL_STREAM_RW_WRITE);
}

ql_off_t ql_stream_seek(ql_obj_t stream_obj, ql_off_t offset, int whence, int *errcode) {
    const ql_stream_p_t *stream = ql_get_stream_raise(stream_obj, QL_STREAM_OP_IOCTL);
    ql_stream_seek_t seek = {offset, whence};
    *errcode = 0;
    if (stream->ioctl(stream_obj, QL_STREAM_SEEK, (uintptr_t)&seek, errcode) == QL_STREAM_ERROR) {
        return -1;
    }
    return seek.offset;
}

static ql_obj_t stream_request(ql_obj_t stream_obj, ql_uint_t request) {
    const ql_stream_p_t *stream = ql_get_stream_raise(stream_obj, QL_STREAM_OP_IOCTL);
    int error = 0;
    if (stream->ioctl(stream_obj, request, 0, &error) == QL_STREAM_ERROR) {
        ql_raise_OSError(error);
    }
    return ql_const_none;
}

ql_obj_t ql_stream_flush(ql_obj_t stream) {
    return stream_request(stream, QL_STREAM_FLUSH);
}

void ql_stream_flush_written(ql_obj_t stream_obj) {
    const ql_stream_p_t *stream = ql_get_stream(stream_obj);
    int error = 0;
    if (stream == nullptr || stream->ioctl == nullptr) {
        return;
    }
    if (stream->ioctl(stream_obj, QL_STREAM_FLUSH, 0, &error) == QL_STREAM_ERROR && error != QL_EINVAL) {
        ql_raise_OSError(error);
    }
}

ql_obj_t ql_stream_close(ql_obj_t stream) {
    return stream_request(stream, QL_STREAM_CLOSE);
}

// --- reading ----------------------------------------------------------------------

// The text or bytes object a stream's reads make of the buffer.  Text must
// be valid UTF-8.
static ql_obj_t stream_result(const ql_stream_p_t *stream, vstr_t *vstr) {
    if (vstr->buf == nullptr) {
        // A read that took no byte holds no buffer.
        return stream->is_text ? QL_OBJ_NEW_QSTR(QL_QSTR_) : ql_const_empty_bytes;
    }
    return stream->is_text ? ql_obj_new_str_from_vstr(vstr) : ql_obj_new_bytes_from_vstr(vstr);
}

// None for a stream that would block before anything was read; OSError for
// any other error.  The buffer is freed first.
static ql_obj_t read_failed(vstr_t *vstr, int error) {
    vstr_clear(vstr);
    if (error == QL_EAGAIN) {
        return ql_const_none;
    }
    ql_raise_OSError(error);
}

template <typename DropRest>
static size_t read_room(ql_obj_t self, const ql_stream_p_t *stream, vstr_t *vstr, size_t want, DropRest drop_rest,
                        size_t least_step, bool doubling = true);

// Everything up to the end of the stream.
static ql_obj_t read_all(ql_obj_t self, const ql_stream_p_t *stream) {
    vstr_t vstr;
    vstr_init_empty(&vstr);
    for (;;) {
        size_t room = read_room(self, stream, &vstr, SIZE_MAX, [] {}, READ_ALL_STEP, false);
        int error;
        ql_uint_t n = stream->read(self, vstr.buf + vstr.len, (ql_uint_t)room, &error);
        if (n == QL_STREAM_ERROR) {
            if (error == QL_EAGAIN && vstr.len != 0) {
                break;
            }
            return read_failed(&vstr, error);
        }
        if (n == 0) {
            break;
        }
        assert(n <= room && "stream moved more bytes than asked");
        vstr.len += n;
        if (n < room && stream->read_waits) {
            break;
        }
    }
    return stream_result(stream, &vstr);
}

// Bytes a UTF-8 character takes, from its first byte.  A byte that cannot
// start a character is one of its own: the text fails the UTF-8 test, and
// the read takes no byte of the characters after it.
static size_t utf8_lead_len(uint8_t b) {
    if (b < 0xc0 || b > 0xf7) {
        return 1;
    }
    if ((b & 0xe0) == 0xc0) {
        return 2;
    }
    if ((b & 0xf0) == 0xe0) {
        return 3;
    }
    return 4;
}

// Reads and drops bytes of the stream while more(byte) holds, up to its end
// or an error.
template <typename More>
static void drop_while(ql_obj_t self, const ql_stream_p_t *stream, More more) {
    char c;
    int error;
    while (stream->read(self, &c, 1, &error) == 1 && more((uint8_t)c)) {
    }
}

// The first growth of a read's buffer, in bytes.
#define READ_ROOM_MIN (16)

// Room at the end of a read's buffer for the next of its bytes: at least
// one, at most `want`, the most the read can still take.  The buffer grows
// as the read's bytes arrive (doubling, never past `want`, in smaller steps
// as the heap runs short), so a read with a large size costs the heap what
// it reads, not what it may read.  When the heap cannot hold one more byte,
// the read raises MemoryError and takes nothing: a stream that seeks goes
// back by the bytes the read took (`self`), so the next read gets them;
// on any other drop_rest() reads and drops the rest of what the read asked
// for, so no later read gets it.
// The first growth is `least_step` bytes where the heap has them; without
// `doubling` every growth is (a read of everything grows in fixed steps).
template <typename DropRest>
static size_t read_room(ql_obj_t self, const ql_stream_p_t *stream, vstr_t *vstr, size_t want, DropRest drop_rest,
                        size_t least_step, bool doubling) {
    size_t room = vstr->alloc - vstr->len;
    if (room == 0) {
        size_t step = doubling ? std::max(vstr->alloc, least_step) : least_step;
        if (step > want) {
            step = want;
        }
        for (;;) {
            void *grown = vstr->buf == nullptr ? m_malloc_maybe_without_collect(step)
                                               : m_realloc_maybe(vstr->buf, vstr->alloc + step, true);
            if (grown != nullptr) {
                vstr->buf = static_cast<char *>(grown);
                vstr->alloc += step;
                room = step;
                break;
            }
            if (step == 1) {
                size_t asked = vstr->alloc + 1;
                ql_stream_seek_t back = {-(ql_off_t)vstr->len, 1};
                int error = 0;
                if (stream->ioctl == nullptr ||
                    stream->ioctl(self, QL_STREAM_SEEK, (uintptr_t)&back, &error) == QL_STREAM_ERROR) {
                    drop_rest();
                }
                vstr_clear(vstr);
                m_malloc_fail(asked);
            }
            step /= 2;
        }
    }
    return room < want ? room : want;
}

// n_chars characters from a text stream.  A stream function cannot give
// bytes back, so this never asks for more bytes than the characters still
// wanted can need: first one byte per character, then, after counting the
// whole characters read, the rest of a cut character plus one byte for each
// character still wanted.  Text that outgrows the heap takes the rest of a
// cut character and of the characters wanted with it.
static ql_obj_t read_text_chars(ql_obj_t self, const ql_stream_p_t *stream, size_t n_chars) {
    vstr_t vstr;
    vstr_init_empty(&vstr);
    size_t counted = 0; // bytes that make up whole characters
    size_t request = n_chars;
    while (request > 0) {
        size_t room = read_room(self, stream, &vstr, request, [&] {
            size_t cut = 0;
            size_t whole = n_chars;
            if (vstr.len > counted) {
                cut = utf8_lead_len((uint8_t)vstr.buf[counted]) - (vstr.len - counted);
                whole--;
            }
            if (cut > 0 || whole > 0) {
                drop_while(self, stream, [&](uint8_t c) {
                    if (cut > 0) {
                        cut--;
                    } else {
                        cut = utf8_lead_len(c) - 1;
                        whole--;
                    }
                    return cut > 0 || whole > 0;
                });
            }
        }, READ_ROOM_MIN);
        int error;
        size_t got = ql_stream_rw(self, vstr.buf + vstr.len, room, &error, 0);
        vstr.len += got;
        if (error != 0) {
            if (error == QL_EAGAIN && vstr.len != 0) {
                break;
            }
            return read_failed(&vstr, error);
        }
        if (got == 0) {
            break;
        }
        request = 0;
        while (counted < vstr.len && n_chars > 0) {
            // Runs of one-byte characters, the common text, count in a
            // tight loop.
            size_t ascii_end = counted + std::min(vstr.len - counted, n_chars);
            size_t ascii_start = counted;
            while (counted < ascii_end && (uint8_t)vstr.buf[counted] < 0x80) {
                counted++;
            }
            n_chars -= counted - ascii_start;
            if (counted == vstr.len || n_chars == 0) {
                break;
            }
            size_t char_len = utf8_lead_len((uint8_t)vstr.buf[counted]);
            if (counted + char_len > vstr.len) {
                request = counted + char_len - vstr.len + (n_chars - 1);
                break;
            }
            counted += char_len;
            n_chars--;
        }
        if (request == 0) {
            request = n_chars;
        }
    }
    return stream_result(stream, &vstr);
}

// Reads and drops n bytes of the stream (fewer at its end or an error).
static void drop_bytes(ql_obj_t self, const ql_stream_p_t *stream, size_t n) {
    char scrap[64];
    int error;
    while (n > 0) {
        ql_uint_t got = stream->read(self, scrap, (ql_uint_t)std::min(n, sizeof scrap), &error);
        if (got == QL_STREAM_ERROR || got == 0) {
            break;
        }
        n -= got;
    }
}

// size bytes (at most) from a binary stream.  A read that asks the stream
// until it has the size (or the stream's end) takes the whole size from the
// heap when it is there, else its buffer grows as the bytes arrive, so a
// size larger than the heap reads what the stream holds.  A read that asks
// the stream once (read1, a stream that waits in its read) gets the largest
// buffer up to the size that the heap holds.
static ql_obj_t read_bytes(ql_obj_t self, const ql_stream_p_t *stream, size_t size, uint8_t flags) {
    vstr_t vstr;
    vstr_init_empty(&vstr);
    if (size == 0) {
        return stream_result(stream, &vstr);
    }
    if (stream->read_waits) {
        flags |= QL_STREAM_RW_ONCE;
    }
    bool once = (flags & QL_STREAM_RW_ONCE) != 0;
    if (!once && size + 1 != 0) {
        // One more byte for the terminator the bytes object adds.
        void *whole = m_malloc_maybe_without_collect(size + 1);
        if (whole != nullptr) {
            vstr.buf = static_cast<char *>(whole);
            vstr.alloc = size + 1;
        }
    }
    for (;;) {
        size_t room = read_room(
            self, stream, &vstr, size - vstr.len, [&] { drop_bytes(self, stream, once ? 0 : size - vstr.len); },
            once ? size : READ_ROOM_MIN);
        int error;
        size_t got = ql_stream_rw(self, vstr.buf + vstr.len, room, &error, flags);
        vstr.len += got;
        if (error != 0) {
            if (error == QL_EAGAIN && vstr.len != 0) {
                break;
            }
            return read_failed(&vstr, error);
        }
        if (once || got < room || vstr.len == size) {
            break;
        }
    }
    return stream_result(stream, &vstr);
}

// read([size]) and read1([size]): size -1 or absent reads everything; a
// text stream counts characters, a binary one bytes.  A negative size asks
// for an impossible buffer (MemoryError).
static ql_obj_t stream_read_generic(size_t n_args, const ql_obj_t *args, uint8_t flags) {
    const ql_stream_p_t *stream = ql_get_stream_raise(args[0], QL_STREAM_OP_READ);
    ql_int_t size = n_args > 1 ? ql_obj_get_int(args[1]) : -1;
    if (size == -1) {
        return read_all(args[0], stream);
    }
    if (size < 0) {
        m_malloc_fail((size_t)size);
    }
    if (stream->is_text) {
        return read_text_chars(args[0], stream, (size_t)size);
    }
    return read_bytes(args[0], stream, (size_t)size, flags);
}

static ql_obj_t stream_read(size_t n_args, const ql_obj_t *args) {
    return stream_read_generic(n_args, args, 0);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_read_obj, 1, 2, stream_read);

static ql_obj_t stream_read1(size_t n_args, const ql_obj_t *args) {
    return stream_read_generic(n_args, args, QL_STREAM_RW_ONCE);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_read1_obj, 1, 2, stream_read1);

// readinto(buf[, nbytes]): at most nbytes, and never more than buf holds.
static ql_obj_t stream_readinto_generic(size_t n_args, const ql_obj_t *args, uint8_t flags) {
    ql_get_stream_raise(args[0], QL_STREAM_OP_READ);
    // The count is converted (which may run code that resizes the buffer)
    // before the buffer is taken.
    ql_uint_t limit = n_args > 2 ? (ql_uint_t)ql_obj_get_int_truncated(args[2]) : (ql_uint_t)-1;
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(args[1], &bufinfo, QL_BUFFER_WRITE);
    size_t len = bufinfo.len;
    if (limit < len) {
        len = limit;
    }
    ql_buffer_lend_t lend;
    ql_buffer_lend_begin(&lend, args[1]);
    ql_obj_t result = ql_stream_write(args[0], bufinfo.buf, len, flags);
    ql_buffer_lend_end(&lend);
    return result;
}

static ql_obj_t stream_readinto(size_t n_args, const ql_obj_t *args) {
    return stream_readinto_generic(n_args, args, 0);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_readinto_obj, 2, 3, stream_readinto);

static ql_obj_t stream_readinto1(size_t n_args, const ql_obj_t *args) {
    return stream_readinto_generic(n_args, args, QL_STREAM_RW_ONCE);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_readinto1_obj, 2, 3, stream_readinto1);

// readline([limit]): bytes up to and including a line feed, at most limit
// bytes of a binary stream or limit characters of a text stream when limit is
// not negative, so a text line never ends inside a character.  None when the
// stream would block before anything was read.  A line that outgrows the heap
// takes the rest of it (up to its line feed, the limit or the stream's end)
// with it.
static ql_obj_t stream_unbuffered_readline(size_t n_args, const ql_obj_t *args) {
    const ql_stream_p_t *stream = ql_get_stream_raise(args[0], QL_STREAM_OP_READ);
    ql_int_t limit = n_args > 1 ? ql_obj_get_int(args[1]) : -1;
    size_t left = (size_t)limit; // bytes or characters the limit still allows
    size_t owed = 0;             // bytes still to come of a started character
    // Takes byte c into the count; whether the line goes on after it.
    auto goes_on = [&](uint8_t c) {
        if (c == '\n') {
            return false;
        }
        if (owed > 0) {
            owed--;
        } else {
            left--;
            if (stream->is_text) {
                owed = utf8_lead_len(c) - 1;
            }
        }
        return limit < 0 || left > 0 || owed > 0;
    };
    vstr_t vstr;
    vstr_init_empty(&vstr);
    for (bool more = limit != 0; more;) {
        size_t want = SIZE_MAX;
        if (limit >= 0) {
            want = !stream->is_text ? left : left > SIZE_MAX / 8 ? SIZE_MAX : owed + 4 * left;
        }
        read_room(args[0], stream, &vstr, want, [&] { drop_while(args[0], stream, goes_on); }, READ_ROOM_MIN);
        char *dest = vstr.buf + vstr.len;
        int error;
        ql_uint_t n = stream->read(args[0], dest, 1, &error);
        if (n == QL_STREAM_ERROR) {
            if (error == QL_EAGAIN && vstr.len != 0) {
                break;
            }
            return read_failed(&vstr, error);
        }
        if (n == 0) {
            break;
        }
        vstr.len++;
        more = goes_on((uint8_t)*dest);
    }
    return stream_result(stream, &vstr);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_unbuffered_readline_obj, 1, 2, stream_unbuffered_readline);

// readlines(): every line up to the first empty one (or None), as a list.
static ql_obj_t stream_unbuffered_readlines(ql_obj_t self) {
    ql_obj_t lines = ql_obj_new_list(0, nullptr);
    for (;;) {
        ql_obj_t line = stream_unbuffered_readline(1, &self);
        if (!ql_obj_is_true(line)) {
            break;
        }
        ql_obj_list_append(lines, line);
    }
    return lines;
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_stream_unbuffered_readlines_obj, stream_unbuffered_readlines);

ql_obj_t ql_stream_unbuffered_iter(ql_obj_t self) {
    ql_obj_t line = stream_unbuffered_readline(1, &self);
    return ql_obj_is_true(line) ? line : QL_OBJ_NULL;
}

// --- writing ----------------------------------------------------------------------

// write(buf), write(buf, max_len), write(buf, off, max_len): the offset is
// clamped to the buffer, and no more than what follows it is written.
static ql_obj_t stream_write_generic(size_t n_args, const ql_obj_t *args, uint8_t flags) {
    ql_get_stream_raise(args[0], QL_STREAM_OP_WRITE);
    // The offset and count are converted (which may run code that resizes
    // the buffer) before the buffer is taken.
    size_t offset = 0;
    size_t max_len = SIZE_MAX;
    if (n_args == 3) {
        max_len = (ql_uint_t)ql_obj_get_int_truncated(args[2]);
    } else if (n_args == 4) {
        offset = (ql_uint_t)ql_obj_get_int_truncated(args[2]);
        max_len = (ql_uint_t)ql_obj_get_int_truncated(args[3]);
    }
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(args[1], &bufinfo, QL_BUFFER_READ);
    if (offset > bufinfo.len) {
        offset = bufinfo.len;
    }
    size_t len = bufinfo.len - offset;
    if (max_len < len) {
        len = max_len;
    }
    return ql_stream_write(args[0], static_cast<const uint8_t *>(bufinfo.buf) + offset, len,
                           QL_STREAM_RW_WRITE | flags);
}

static ql_obj_t stream_write_method(size_t n_args, const ql_obj_t *args) {
    return stream_write_generic(n_args, args, 0);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_write_obj, 2, 4, stream_write_method);

static ql_obj_t stream_write1_method(size_t n_args, const ql_obj_t *args) {
    return stream_write_generic(n_args, args, QL_STREAM_RW_ONCE);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_write1_obj, 2, 4, stream_write1_method);

// --- positioning and control --------------------------------------------------------

// seek(offset[, whence]): the new position.  A negative position from the
// start is refused before the stream is asked.
static ql_obj_t stream_seek(size_t n_args, const ql_obj_t *args) {
    ql_off_t offset = ql_obj_get_int(args[1]);
    int whence = n_args > 2 ? (int)ql_obj_get_int(args[2]) : 0;
    if (whence == 0 && offset < 0) {
        ql_raise_OSError(QL_EINVAL);
    }
    int error;
    ql_off_t pos = ql_stream_seek(args[0], offset, whence, &error);
    if (error != 0) {
        ql_raise_OSError(error);
    }
    return ql_obj_new_int_from_uint((ql_uint_t)pos);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_seek_obj, 2, 3, stream_seek);

static ql_obj_t stream_tell(ql_obj_t self) {
    ql_obj_t args[3] = {self, QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_SMALL_INT(1)};
    return stream_seek(3, args);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_stream_tell_obj, stream_tell);

QL_DEFINE_CONST_FUN_OBJ_1(ql_stream_flush_obj, ql_stream_flush);
QL_DEFINE_CONST_FUN_OBJ_1(ql_stream_close_obj, ql_stream_close);

// __exit__(type, value, traceback): closes the stream.
static ql_obj_t stream___exit__(size_t n_args, const ql_obj_t *args) {
    (void)n_args;
    return ql_stream_close(args[0]);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream___exit___obj, 4, 4, stream___exit__);

// ioctl(request[, arg]).  Seek is the one request whose argument the stream
// dereferences: it must be a writable buffer holding a seek record, which is
// copied to an aligned record for the call and back; an integer there is
// refused, never taken for an address.  Every other request takes an
// integer: the argument's value, or the address of a writable buffer's data.
static ql_obj_t stream_ioctl(size_t n_args, const ql_obj_t *args) {
    const ql_stream_p_t *stream = ql_get_stream_raise(args[0], QL_STREAM_OP_IOCTL);
    ql_uint_t request = (ql_uint_t)ql_obj_get_int(args[1]);
    ql_buffer_info_t bufinfo;
    bool have_buffer = n_args > 2 && ql_get_buffer(args[2], &bufinfo, QL_BUFFER_WRITE);
    int error = 0;
    ql_uint_t result;
    if (request == QL_STREAM_SEEK) {
        if (!have_buffer || bufinfo.len < sizeof(ql_stream_seek_t)) {
            ql_raise_OSError(QL_EINVAL);
        }
        ql_stream_seek_t seek;
        memcpy(&seek, bufinfo.buf, sizeof(seek));
        result = stream->ioctl(args[0], request, (uintptr_t)&seek, &error);
        memcpy(bufinfo.buf, &seek, sizeof(seek));
    } else {
        uintptr_t arg = 0;
        if (have_buffer) {
            arg = (uintptr_t)bufinfo.buf;
        } else if (n_args > 2) {
            arg = (ql_uint_t)ql_obj_get_int_truncated(args[2]);
        }
        result = stream->ioctl(args[0], request, arg, &error);
    }
    if (result == QL_STREAM_ERROR) {
        ql_raise_OSError(error);
    }
    return ql_obj_new_int((ql_int_t)result);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_ioctl_obj, 2, 3, stream_ioctl);

// msgpack over streams that Python code cannot make: short writes are
// completed, a write that takes nothing is EOFError, stream errors are
// OSError with the stream's number, and a short read is refused.
#include <string>

#include "py/objlist.h"
#include "py/objstr.h"
#include "py/stream.h"
#include "shared-module/msgpack/__init__.h"
#include "tests/core/core_fixture.h"

namespace {

// A stream that takes at most `chunk` bytes per write (0: takes nothing),
// or fails with `error`, and reads from `data`.
struct trickle_t {
    std::string written;
    std::string data;
    size_t pos;
    size_t chunk;
    int error;
    int writes;
} trickle;

ql_uint_t trickle_write(ql_obj_t, const void *buf, ql_uint_t size, int *errcode) {
    trickle.writes++;
    if (trickle.error != 0) {
        *errcode = trickle.error;
        return QL_STREAM_ERROR;
    }
    size_t n = size < trickle.chunk ? size : trickle.chunk;
    trickle.written.append(static_cast<const char *>(buf), n);
    return (ql_uint_t)n;
}

ql_uint_t trickle_read(ql_obj_t, void *buf, ql_uint_t size, int *errcode) {
    size_t n = trickle.data.size() - trickle.pos;
    n = n < size ? n : size;
    n = n < trickle.chunk ? n : trickle.chunk;
    trickle.data.copy(static_cast<char *>(buf), n, trickle.pos);
    trickle.pos += n;
    return (ql_uint_t)n;
}

const ql_stream_p_t trickle_p = {.name = QL_QSTRnull, .read = trickle_read, .write = trickle_write};
QL_DEFINE_CONST_OBJ_TYPE(trickle_type, QL_QSTR_BytesIO, QL_TYPE_FLAG_NONE, protocol, &trickle_p);

ql_obj_t new_trickle(size_t chunk, int error = 0, const std::string &data = "") {
    trickle = trickle_t{"", data, 0, chunk, error, 0};
    return QL_OBJ_FROM_PTR(ql_obj_malloc<ql_obj_base_t>(&trickle_type));
}

ql_obj_t sample_value() {
    ql_obj_t items[] = {ql_obj_new_str("a long enough string, 40 bytes of text.", 39), QL_OBJ_NEW_SMALL_INT(-129),
                        ql_obj_new_bytes(reinterpret_cast<const uint8_t *>("xyz"), 3)};
    return ql_obj_new_list(3, items);
}

} // namespace

class MsgpackStreams : public CoreTest {};

TEST_F(MsgpackStreams, ShortWritesAreCompletedNotDropped) {
    ql_obj_t whole = new_trickle(1 << 20);
    common_hal_msgpack_pack(sample_value(), whole, ql_const_none);
    std::string expected = trickle.written;
    ASSERT_EQ(expected.size(), 1u + 2 + 39 + 3 + 5);
    for (size_t chunk : {1, 2, 3}) {
        ql_obj_t stream = new_trickle(chunk);
        common_hal_msgpack_pack(sample_value(), stream, ql_const_none);
        EXPECT_EQ(trickle.written, expected) << "chunk " << chunk;
    }
}

TEST_F(MsgpackStreams, WriteOfNothingIsEOFErrorAndErrorsAreOSError) {
    ql_obj_t stream = new_trickle(0);
    ql_obj_t exc = catch_exception([&] { common_hal_msgpack_pack(sample_value(), stream, ql_const_none); });
    EXPECT_EQ(exception_text(exc), "EOFError: \n");
    stream = new_trickle(10, 5);
    exc = catch_exception([&] { common_hal_msgpack_pack(sample_value(), stream, ql_const_none); });
    EXPECT_EQ(exception_text(exc), "OSError: [Errno 5] Input/output error\n");
    EXPECT_EQ(trickle.writes, 1);
}

TEST_F(MsgpackStreams, ReadsTakeOneTransferPerField) {
    // A stream that delivers one byte per read: a two-byte number is a short
    // read, while one-byte fields come through.
    ql_obj_t stream = new_trickle(1, 0, std::string("\x92\x01\xcd\x01\x00", 5));
    ql_obj_t exc = catch_exception([&] { common_hal_msgpack_unpack(stream, ql_const_none, true); });
    EXPECT_EQ(exception_text(exc), "ValueError: short read\n");
    stream = new_trickle(1, 0, std::string("\x92\x01\x02", 3));
    EXPECT_EQ(print_to_string(common_hal_msgpack_unpack(stream, ql_const_none, true), PRINT_REPR), "[1, 2]");
}

// The stream protocol: the record a stream type puts in its protocol slot,
// the shared method objects that stream types list in their method tables,
// and the helpers through which other code reads and writes any stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/obj.h"
#include "py/objfun.h"

// A stream function's answer on failure; the error number goes to *errcode.
#define QL_STREAM_ERROR ((ql_uint_t)-1)

// Requests of a stream's ioctl function.
#define QL_STREAM_FLUSH (1)
#define QL_STREAM_SEEK (2)            // arg: a ql_stream_seek_t *
#define QL_STREAM_POLL (3)            // arg: the flags below; answers those that hold
#define QL_STREAM_CLOSE (4)
#define QL_STREAM_GET_BUFFER_SIZE (11)
// Answers 1 when writing or closing the stream now calls Python code (a file
// on a block device written in Python), else 0.
#define QL_STREAM_WRITES_THROUGH_PYTHON (12)
// Answers 1 when closing the stream now could not run at once (its volume
// is inside a call of another thread, or of a device hook of this one),
// else 0.
#define QL_STREAM_CLOSE_WAITS (13)

#define QL_STREAM_POLL_RD (0x0001)
#define QL_STREAM_POLL_WR (0x0004)
#define QL_STREAM_POLL_ERR (0x0008)
#define QL_STREAM_POLL_HUP (0x0010)

// A stream position or offset: a signed machine word, as on the board.
typedef ql_int_t ql_off_t;

// The argument of a seek request: whence 0 (start), 1 (current) or 2 (end);
// the new position comes back in offset.
struct ql_stream_seek_t {
    ql_off_t offset;
    int whence;
};

// read and write move up to size bytes and answer the count (0 at the end
// of the stream), or QL_STREAM_ERROR with *errcode set; EAGAIN means the
// stream would block.  ioctl answers a request-specific result or
// QL_STREAM_ERROR.  obj may be an instance of a Python subclass of the
// stream type.
typedef ql_uint_t (*ql_stream_read_fun_t)(ql_obj_t obj, void *buf, ql_uint_t size, int *errcode);
typedef ql_uint_t (*ql_stream_write_fun_t)(ql_obj_t obj, const void *buf, ql_uint_t size, int *errcode);
typedef ql_uint_t (*ql_stream_ioctl_fun_t)(ql_obj_t obj, ql_uint_t request, uintptr_t arg, int *errcode);

// The stream protocol record.  name is 0 (the null interned string) for
// every stream; a missing function is null.  The compatibility bits belong
// to the serial ports, which read them themselves.  read_waits marks a
// stream whose read function already waits for more bytes up to a time-out
// of its own (a serial port): a short read means nothing more came in time,
// so the read loops stop after it instead of waiting a second time-out.
struct ql_stream_p_t {
    uint16_t name;
    ql_stream_read_fun_t read;
    ql_stream_write_fun_t write;
    ql_stream_ioctl_fun_t ioctl;
    uint8_t is_text : 1;
    uint8_t read_waits : 1;
    uint8_t pyserial_readinto_compatibility : 1;
    uint8_t pyserial_read_compatibility : 1;
    uint8_t pyserial_dont_return_none_compatibility : 1;
};

// Operations a caller of ql_get_stream_raise needs.
#define QL_STREAM_OP_READ (1)
#define QL_STREAM_OP_WRITE (2)
#define QL_STREAM_OP_IOCTL (4)

// Transfer flags of ql_stream_rw and ql_stream_write.
#define QL_STREAM_RW_ONCE (1)   // one call of the stream function only
#define QL_STREAM_RW_WRITE (2)  // the write function (else the read function)

// The object's stream protocol, or null.
const ql_stream_p_t *ql_get_stream(ql_obj_t obj);
// The same; OSError (stream operation not supported) when the object has no
// stream protocol or lacks one of the operations in flags.
const ql_stream_p_t *ql_get_stream_raise(ql_obj_t obj, int flags);
// Whether writing to or closing `obj` may call Python code: as its stream
// answers QL_STREAM_WRITES_THROUGH_PYTHON; one that does not answer does
// when it is an instance of a class written in Python.  Neither allocates
// nor raises (the collector asks it).
bool ql_stream_writes_through_python(ql_obj_t obj);
// Whether closing `obj` now must wait, as its stream answers
// QL_STREAM_CLOSE_WAITS (no answer: it need not).  Neither allocates nor
// raises.
bool ql_stream_close_waits(ql_obj_t obj);

// Moves size bytes to or from buf until done, the end of the stream or an
// error; answers the count moved.  *errcode is 0 on success; EAGAIN after
// some bytes moved counts as success.
size_t ql_stream_rw(ql_obj_t stream, void *buf, size_t size, int *errcode, uint8_t flags);
// ql_stream_rw as a Python result: the count as a small int, None when the
// stream would block before anything moved; OSError for other errors.
// Reads when flags lack QL_STREAM_RW_WRITE.
ql_obj_t ql_stream_write(ql_obj_t stream, const void *buf, size_t len, uint8_t flags);
// The write function of the print sink over a stream object (data is the
// object); its result is ignored.
void ql_stream_write_adaptor(void *self, const char *buf, size_t len);
// Seeks; answers the new position, or -1 with *errcode set.
ql_off_t ql_stream_seek(ql_obj_t stream, ql_off_t offset, int whence, int *errcode);
// Flush and close requests; OSError with the stream's error number on
// failure, or when the stream has no ioctl function.  Answer None.
ql_obj_t ql_stream_flush(ql_obj_t stream);
// Passes on what was just written to a stream, as print(flush=True) asks.
// A stream that knows no flush request (or no requests at all) writes
// straight through and holds nothing to pass on: nothing is done.  Other
// failures raise OSError with the stream's error number.
void ql_stream_flush_written(ql_obj_t stream);
ql_obj_t ql_stream_close(ql_obj_t stream);
// The next function of stream objects iterated by lines: the next line, or
// null at the end of the stream.
ql_obj_t ql_stream_unbuffered_iter(ql_obj_t self);

// The shared methods (the stream object is the first argument).
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_read_obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_read1_obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_readinto_obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_readinto1_obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_unbuffered_readline_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ql_stream_unbuffered_readlines_obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_write_obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_write1_obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_seek_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ql_stream_tell_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ql_stream_flush_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ql_stream_close_obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream___exit___obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_ioctl_obj);


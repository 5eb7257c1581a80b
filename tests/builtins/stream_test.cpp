// The stream protocol helpers over a scripted stream: what the shared
// methods ask of a stream's functions and what they make of the answers.
#include <string>
#include <vector>

#include "py/moderrno.h"
#include "py/objarray.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/stream.h"
#include "tests/runtime/runtime_helpers.h"

namespace {

// One answer of the scripted stream: up to `count` bytes of its data, or
// the error `error` when count is -1.
struct step_t {
    // A negative count selects the error. 0 is a valid answer that moves nothing, and a count
    // above the size asked is cut to that size.
    int count;
    int error;
};

// The stream's script and what it saw.  Once the steps run out, every call
// moves as much as asked (reads: as much data as is left).
struct script_t {
    std::string data;
    // The next unread byte of data; scripted_read moves it on and never past the end.
    size_t pos = 0;
    std::vector<step_t> steps;
    // Sizes asked by reads and writes, in call order, with the calls that were answered by an
    // error among them.
    std::vector<size_t> requests;
    std::string written;
    std::vector<ql_uint_t> ioctl_requests;
    // The seek record as the caller filled it, copied before the scripted seek changes the offset.
    ql_stream_seek_t seek_seen = {};
    // The raw argument of the latest ioctl call; each call overwrites it.
    uintptr_t ioctl_arg = 0;
};
// Stream objects carry no state of their own, so all of them share this script and a test can use
// just one stream at a time.
script_t script;

// The count the next step allows for a call asking `size`, or -1 with the
// step's error.
int next_count(size_t size, int *errcode) {
    // Recorded before the step is looked at, so a failing call leaves its size behind as well.
    script.requests.push_back(size);
    if (script.steps.empty()) {
        return (int)size;
    }
    step_t step = script.steps.front();
    script.steps.erase(script.steps.begin());
    if (step.count < 0) {
        *errcode = step.error;
        return -1;
    }
    // Cut to the size asked, so that a step cannot make a read overrun the caller's buffer or a
    // write read past its bytes.
    return step.count < (int)size ? step.count : (int)size;
}

ql_uint_t scripted_read(ql_obj_t, void *buf, ql_uint_t size, int *errcode) {
    int n = next_count(size, errcode);
    if (n < 0) {
        return QL_STREAM_ERROR;
    }
    // pos never exceeds the data's size, so the subtraction cannot wrap. At the end of the data
    // left is 0 and the read answers 0, which the helpers take as the end of the stream.
    size_t left = script.data.size() - script.pos;
    size_t count = (size_t)n < left ? (size_t)n : left;
    memcpy(buf, script.data.data() + script.pos, count);
    script.pos += count;
    return (ql_uint_t)count;
}

ql_uint_t scripted_write(ql_obj_t, const void *buf, ql_uint_t size, int *errcode) {
    int n = next_count(size, errcode);
    if (n < 0) {
        return QL_STREAM_ERROR;
    }
    script.written.append(static_cast<const char *>(buf), (size_t)n);
    return (ql_uint_t)n;
}

// Seek records what it was given and moves to position 7.
ql_uint_t scripted_ioctl(ql_obj_t, ql_uint_t request, uintptr_t arg, int *errcode) {
    script.ioctl_requests.push_back(request);
    script.ioctl_arg = arg;
    if (request == QL_STREAM_SEEK) {
        ql_stream_seek_t *seek = reinterpret_cast<ql_stream_seek_t *>(arg);
        // Copied first: the same record carries the new position back to the caller, so the next
        // line destroys the offset that was asked for.
        script.seek_seen = *seek;
        seek->offset = 7;
        return 0;
    }
    if (request == QL_STREAM_POLL) {
        // Reports reading as ready when it was asked about and drops the other bits, so a test can
        // tell the answer from the argument.
        return (ql_uint_t)arg & QL_STREAM_POLL_RD;
    }
    // Other requests, such as close, succeed without doing anything; a test sees them in
    // ioctl_requests.
    return 0;
}

const ql_stream_p_t binary_stream_p = {
    .name = QL_QSTRnull, .read = scripted_read, .write = scripted_write, .ioctl = scripted_ioctl, .is_text = 0};
const ql_stream_p_t text_stream_p = {
    .name = QL_QSTRnull, .read = scripted_read, .write = scripted_write, .ioctl = scripted_ioctl, .is_text = 1};
// write and ioctl stay null here, which is how a stream without these operations looks to the
// helpers.
const ql_stream_p_t read_only_stream_p = {.name = QL_QSTRnull, .read = scripted_read};
// A serial port's stream: its read function has waited its time-out when it
// returns short.
const ql_stream_p_t waiting_stream_p = {.name = QL_QSTRnull, .read = scripted_read, .read_waits = 1};

// The four types differ in their protocol table; the names BytesIO and StringIO bring none of
// those classes' behaviour with them.
QL_DEFINE_CONST_OBJ_TYPE(binary_stream_type, QL_QSTR_BytesIO, QL_TYPE_FLAG_NONE, protocol, &binary_stream_p);
QL_DEFINE_CONST_OBJ_TYPE(text_stream_type, QL_QSTR_StringIO, QL_TYPE_FLAG_NONE, protocol, &text_stream_p);
QL_DEFINE_CONST_OBJ_TYPE(read_only_stream_type, QL_QSTR_BytesIO, QL_TYPE_FLAG_NONE, protocol, &read_only_stream_p);
QL_DEFINE_CONST_OBJ_TYPE(waiting_stream_type, QL_QSTR_BytesIO, QL_TYPE_FLAG_NONE, protocol, &waiting_stream_p);

ql_obj_t new_stream(const ql_obj_type_t *type, const std::string &data, std::vector<step_t> steps = {}) {
    // Starts from a fresh script, so requests and results of an earlier stream in the same test
    // are gone. That earlier stream would from now on read the new data.
    script = script_t();
    script.data = data;
    script.steps = std::move(steps);
    // The base alone is enough, as the scripted functions ignore the object they are called on.
    return QL_OBJ_FROM_PTR(ql_obj_malloc<ql_obj_base_t>(type));
}

ql_obj_t method(const ql_obj_fun_builtin_var_t &fun, std::initializer_list<ql_obj_t> args) {
    return call(QL_OBJ_FROM_PTR(&fun), args);
}

ql_obj_t bytes_of(const std::string &s) {
    return ql_obj_new_bytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

ql_obj_t bytearray_of(const std::string &s) {
    return ql_obj_new_bytearray(s.size(), s.data());
}

// Goes by the buffer's length rather than a terminator, so it serves bytes and bytearray alike and
// keeps zero bytes.
std::string buffer_text(ql_obj_t o) {
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(o, &bufinfo, QL_BUFFER_READ);
    return std::string(static_cast<const char *>(bufinfo.buf), bufinfo.len);
}

const step_t eagain = {-1, QL_EAGAIN};

} // namespace

class Streams : public CoreTest {};

TEST_F(Streams, ReadsReturnWhatCameBeforeWouldBlockAndNoneWhenNothingDid) {
    struct {
        std::vector<step_t> steps;
        ql_obj_t size;
        const char *expected;
    } cases[] = {
        {{{3, 0}, eagain}, small(10), "b'abc'"},
        {{{3, 0}, eagain}, ql_const_none, "b'abc'"},
        {{eagain}, small(10), "None"},
        {{eagain}, ql_const_none, "None"},
    };
    for (const auto &c : cases) {
        ql_obj_t s = new_stream(&binary_stream_type, "abcdefghijkl", c.steps);
        // None in the table stands for a call without a size; it is not itself passed as an
        // argument.
        ql_obj_t got = c.size == ql_const_none ? method(ql_stream_read_obj, {s})
                                               : method(ql_stream_read_obj, {s, c.size});
        EXPECT_EQ(repr(got), c.expected) << "read(" << repr(c.size) << ")";
    }
}

TEST_F(Streams, OtherReadErrorsRaiseOSErrorWithTheStreamsNumber) {
    // The second call fails after two bytes have come. Unlike a would-block, this error is raised
    // and those two bytes are not returned.
    ql_obj_t s = new_stream(&binary_stream_type, "abc", {{2, 0}, {-1, QL_EIO}});
    EXPECT_EQ(raised([&] { method(ql_stream_read_obj, {s}); }), "OSError: [Errno 5] Input/output error");
    s = new_stream(&binary_stream_type, "abc", {{-1, QL_EIO}});
    EXPECT_EQ(raised([&] { method(ql_stream_unbuffered_readline_obj, {s}); }),
              "OSError: [Errno 5] Input/output error");
}

TEST_F(Streams, ReadOfEverythingGrowsPastItsFirstBuffer) {
    std::string data(1000, 'x');
    ql_obj_t s = new_stream(&binary_stream_type, data);
    EXPECT_EQ(buffer_text(method(ql_stream_read_obj, {s})), data);
    // The fourth request gets the last 232 bytes (1000 - 768), which leaves 24 of the 1024 bytes
    // free. The fifth asks for those 24 and gets 0.
    EXPECT_EQ(script.requests, (std::vector<size_t>{256, 256, 256, 256, 24}))
        << "each full buffer grows by 256 bytes; the read of 0 bytes ends";
}

TEST_F(Streams, Read1CallsTheStreamOnce) {
    ql_obj_t s = new_stream(&binary_stream_type, "abcdefghijkl", {{4, 0}});
    EXPECT_EQ(repr(method(ql_stream_read1_obj, {s, small(10)})), "b'abcd'");
    EXPECT_EQ(script.requests, (std::vector<size_t>{10}));
    s = new_stream(&binary_stream_type, "abcdefghijkl", {{4, 0}});
    EXPECT_EQ(repr(method(ql_stream_read_obj, {s, small(10)})), "b'abcdefghij'");
    // The plain read goes on after the 4 bytes of the first step and asks for the 6 still lacking.
    EXPECT_EQ(script.requests, (std::vector<size_t>{10, 6}));
}

TEST_F(Streams, ASizeLargerThanTheHeapReadsWhatTheStreamHolds) {
    // 1 GiB: more than the heap can ever give; a read asked until its size
    // grows its buffer, one asked once takes the largest buffer there is.
    std::string data(1000, 'x');
    struct {
        const ql_obj_type_t *type;
        const ql_obj_fun_builtin_var_t *fun;
        const char *name;
    } cases[] = {
        {&binary_stream_type, &ql_stream_read_obj, "read"},
        {&binary_stream_type, &ql_stream_read1_obj, "read1"},
        {&waiting_stream_type, &ql_stream_read_obj, "read of a stream that waits"},
    };
    for (const auto &c : cases) {
        ql_obj_t s = new_stream(c.type, data);
        // Only the data is compared, not the requests, because the size of the largest buffer
        // depends on the heap.
        EXPECT_EQ(buffer_text(method(*c.fun, {s, small((1 << 30) - 1)})), data) << c.name;
    }
}

TEST_F(Streams, AStreamThatWaitsInItsReadIsNotAskedAgainAfterAShortRead) {
    // A short answer from this type means its time-out has passed, so asking again would wait a
    // second time. Hence read(10) stops after 4 bytes with one request, where the binary stream
    // asks for 6 more. In the fourth row the first 256 bytes are a full answer, so a second
    // request follows; its 4 bytes end the read at 260. Readline asks for single bytes, which are
    // never short until 0 comes.
    struct {
        const char *call;
        std::vector<step_t> steps;
        std::vector<size_t> requests;
        const char *expected;
    } cases[] = {
        {"read(10)", {{4, 0}}, {10}, "b'abcd'"},
        {"read(10)", {}, {10}, "b'abcdefghij'"},
        {"read()", {{4, 0}}, {256}, "b'abcd'"},
        {"read()", {{256, 0}, {4, 0}}, {256, 256}, "260"},
        {"readinto", {{4, 0}}, {10}, "4"},
        {"readline", {{1, 0}, {1, 0}, {0, 0}}, {1, 1, 1}, "b'ab'"},
    };
    std::string data(300, 'x');
    // Ten distinct letters let the short results show which bytes arrived; the rest is filler for
    // the 260-byte read.
    data.replace(0, 10, "abcdefghij");
    for (const auto &c : cases) {
        ql_obj_t s = new_stream(&waiting_stream_type, data, c.steps);
        std::string call = c.call;
        ql_obj_t got = call == "read(10)"  ? method(ql_stream_read_obj, {s, small(10)})
                       : call == "read()"  ? method(ql_stream_read_obj, {s})
                       : call == "readinto" ? method(ql_stream_readinto_obj, {s, bytearray_of(std::string(10, ' '))})
                                            : method(ql_stream_unbuffered_readline_obj, {s});
        std::string shown = repr(got);
        // The 260-byte result is compared by its length. The longest of the others, b'abcdefghij',
        // has 13 characters and is shown whole.
        if (shown.size() > 20) {
            shown = std::to_string(buffer_text(got).size());
        }
        EXPECT_EQ(shown, c.expected) << call;
        EXPECT_EQ(script.requests, c.requests) << call;
    }
}

TEST_F(Streams, TextReadsCountCharactersWithoutReadingPastThem) {
    // One, two and three bytes long, so character counts and byte counts differ from the second
    // character on.
    const std::string text = "a\xc3\xa9\xe2\x82\xac"; // a, e acute, euro sign
    ql_obj_t s = new_stream(&text_stream_type, text + "z");
    // The first 2 bytes are the a and half of the second character, so one more byte completes the
    // two characters wanted.
    EXPECT_EQ(str_of(method(ql_stream_read_obj, {s, small(2)})), "a\xc3\xa9");
    EXPECT_EQ(script.requests, (std::vector<size_t>{2, 1})) << "the cut e acute asks for its one missing byte";
    s = new_stream(&text_stream_type, text + "z");
    EXPECT_EQ(str_of(method(ql_stream_read_obj, {s, small(3)})), text);
    // 3 bytes give two whole characters. One more byte is asked for the third, as a character has
    // at least one; that byte announces a three-byte sequence, so 2 more follow. Asking for more
    // at once could take bytes of the z, which could not be put back.
    EXPECT_EQ(script.requests, (std::vector<size_t>{3, 1, 2}));
    EXPECT_EQ(script.pos, text.size()) << "the character after the third is left in the stream";
    s = new_stream(&text_stream_type, "hello world");
    EXPECT_EQ(str_of(method(ql_stream_read_obj, {s, small(5)})), "hello");
    EXPECT_EQ(script.requests, (std::vector<size_t>{5})) << "ASCII text takes one read";
}

TEST_F(Streams, ReadOfANegativeSizeIsAMemoryError) {
    ql_obj_t s = new_stream(&binary_stream_type, "abc");
    EXPECT_EQ(exc_type(catch_exception([&] { method(ql_stream_read_obj, {s, small(-5)}); })), "MemoryError");
}

TEST_F(Streams, ReadlineStopsAfterALineFeedOrTheLimit) {
    ql_obj_t s = new_stream(&binary_stream_type, "ab\ncd");
    EXPECT_EQ(repr(method(ql_stream_unbuffered_readline_obj, {s})), "b'ab\\n'");
    EXPECT_EQ(repr(method(ql_stream_unbuffered_readline_obj, {s})), "b'cd'");
    // At the end of the data the answer is empty bytes, which differs from the None of a stream
    // that would block before the first byte.
    EXPECT_EQ(repr(method(ql_stream_unbuffered_readline_obj, {s})), "b''");
    s = new_stream(&binary_stream_type, "ab\ncd");
    // The limit ends the line before its line feed is reached.
    EXPECT_EQ(repr(method(ql_stream_unbuffered_readline_obj, {s, small(1)})), "b'a'");
    s = new_stream(&text_stream_type, "ab\ncd\n");
    // The text stream yields str objects, and the list ends when there are no more lines.
    EXPECT_EQ(repr(call(QL_OBJ_FROM_PTR(&ql_stream_unbuffered_readlines_obj), {s})), "['ab\\n', 'cd\\n']");
    s = new_stream(&binary_stream_type, "ab\ncd", {{1, 0}, eagain});
    EXPECT_EQ(repr(method(ql_stream_unbuffered_readline_obj, {s})), "b'a'") << "would-block ends the line";
    s = new_stream(&binary_stream_type, "ab\ncd", {eagain});
    EXPECT_EQ(repr(method(ql_stream_unbuffered_readline_obj, {s})), "None");
}

TEST_F(Streams, ReadintoNeverWritesPastTheBuffer) {
    ql_obj_t s = new_stream(&binary_stream_type, "abcdefgh");
    ql_obj_t buf = bytearray_of("----");
    // The size of 100 is cut to the 4 bytes the buffer has; the other four bytes stay in the
    // stream.
    EXPECT_EQ(repr(method(ql_stream_readinto_obj, {s, buf, small(100)})), "4");
    EXPECT_EQ(buffer_text(buf), "abcd");
    EXPECT_EQ(repr(method(ql_stream_readinto_obj, {s, buf, small(2)})), "2");
    // Only the first two bytes are replaced; the rest is left from the read before.
    EXPECT_EQ(buffer_text(buf), "efcd");
    EXPECT_EQ(exc_type(catch_exception([&] { method(ql_stream_readinto_obj, {s, bytes_of("xy")}); })),
              "TypeError")
        << "bytes are not writable";
}

TEST_F(Streams, WriteClampsItsOffsetAndLength) {
    // One number is a length, two are an offset and a length. From offset 5, a length of 10 is cut
    // to the 3 bytes left. An offset beyond the end writes nothing, and so does a negative one,
    // while a negative length writes everything from the offset on.
    struct {
        std::initializer_list<ql_obj_t> numbers;
        const char *written;
    } cases[] = {
        {{}, "01234567"},
        {{small(3)}, "012"},
        {{small(5), small(10)}, "567"},
        {{small(20), small(1)}, ""},
        {{small(-1), small(4)}, ""},
        {{small(2), small(-1)}, "234567"},
    };
    for (const auto &c : cases) {
        ql_obj_t s = new_stream(&binary_stream_type, "");
        // The number of arguments changes from row to row, so they are gathered in a vector and
        // the function is called with a count.
        std::vector<ql_obj_t> args = {s, bytes_of("01234567")};
        args.insert(args.end(), c.numbers);
        ql_obj_t n = ql_call_function_n_kw(QL_OBJ_FROM_PTR(&ql_stream_write_obj), args.size(), 0, args.data());
        EXPECT_EQ(script.written, c.written) << args.size() << " arguments";
        EXPECT_EQ(repr(n), std::to_string(strlen(c.written)));
    }
}

TEST_F(Streams, WriteReportsPartialProgressAndNoneWhenBlockedAtOnce) {
    ql_obj_t s = new_stream(&binary_stream_type, "", {{3, 0}, eagain});
    // The bytes already taken are reported instead of the would-block, so a caller knows where to
    // go on.
    EXPECT_EQ(repr(method(ql_stream_write_obj, {s, bytes_of("abcdef")})), "3");
    s = new_stream(&binary_stream_type, "", {eagain});
    EXPECT_EQ(repr(method(ql_stream_write_obj, {s, bytes_of("abcdef")})), "None");
    s = new_stream(&binary_stream_type, "", {{2, 0}});
    // The script is empty after its one step, so a second call would have taken the remaining 4
    // bytes and made the answer 6.
    EXPECT_EQ(repr(method(ql_stream_write1_obj, {s, bytes_of("abcdef")})), "2") << "write1 calls once";
}

TEST_F(Streams, SeekRefusesANegativeAbsolutePositionItself) {
    ql_obj_t s = new_stream(&binary_stream_type, "");
    EXPECT_EQ(raised([&] { method(ql_stream_seek_obj, {s, small(-1)}); }), "OSError: [Errno 22] Invalid argument");
    EXPECT_TRUE(script.ioctl_requests.empty()) << "the stream was not asked";
    // With whence 2 the offset counts from the end, where a negative one is valid, so it reaches
    // the stream. The 7 is the position the stream put in the record, not one computed by the
    // helper.
    EXPECT_EQ(repr(method(ql_stream_seek_obj, {s, small(-1), small(2)})), "7");
    EXPECT_EQ(script.seek_seen.offset, -1);
    EXPECT_EQ(script.seek_seen.whence, 2);
    // Tell is a seek by 0 from the current position, as the two checks after it show.
    EXPECT_EQ(repr(call(QL_OBJ_FROM_PTR(&ql_stream_tell_obj), {s})), "7");
    EXPECT_EQ(script.seek_seen.offset, 0);
    EXPECT_EQ(script.seek_seen.whence, 1);
}

TEST_F(Streams, ExitClosesTheStream) {
    ql_obj_t s = new_stream(&binary_stream_type, "");
    // The three None values fill the places of an exception's type, value and traceback. Close is
    // the single request made; no flush goes before it.
    method(ql_stream___exit___obj, {s, ql_const_none, ql_const_none, ql_const_none});
    EXPECT_EQ(script.ioctl_requests, (std::vector<ql_uint_t>{QL_STREAM_CLOSE}));
}

TEST_F(Streams, IoctlNeverTakesAnIntegerForTheSeekRecord) {
    ql_obj_t s = new_stream(&binary_stream_type, "");
    // The stream treats a seek's argument as the address of a record, so an integer passed through
    // would be read and written as memory at 0x1000.
    EXPECT_EQ(raised([&] { method(ql_stream_ioctl_obj, {s, small(QL_STREAM_SEEK), small(0x1000)}); }),
              "OSError: [Errno 22] Invalid argument");
    EXPECT_EQ(raised([&] { method(ql_stream_ioctl_obj, {s, small(QL_STREAM_SEEK)}); }),
              "OSError: [Errno 22] Invalid argument");
    EXPECT_EQ(raised([&] { method(ql_stream_ioctl_obj, {s, small(QL_STREAM_SEEK), bytearray_of("1234")}); }),
              "OSError: [Errno 22] Invalid argument")
        << "a buffer shorter than the seek record";
    // All three calls were refused before the stream's function ran.
    EXPECT_TRUE(script.ioctl_requests.empty());

    // A buffer holding a seek record: offset 5, whence 1.
    std::string record(sizeof(ql_stream_seek_t) + 1, '\0');
    ql_stream_seek_t seek = {5, 1};
    // Placed one byte in, so the record is not aligned; memcpy is used because a direct access
    // through a struct pointer would need alignment.
    memcpy(&record[1], &seek, sizeof(seek));
    ql_obj_t buf = bytearray_of(record);
    ql_buffer_info_t bufinfo;
    // Keeps the address of buf's own bytes, through which the result is read back below.
    ql_get_buffer_raise(buf, &bufinfo, QL_BUFFER_WRITE);
    ql_obj_t view = call(QL_OBJ_FROM_PTR(&ql_type_memoryview), {buf});
    // Slicing the memoryview gives a view that starts at byte 1 of the same storage. A slice of
    // the bytearray itself would be a copy, and the new position would not come back in buf.
    view = ql_obj_subscr(view, ql_obj_new_slice(small(1), ql_const_none, ql_const_none), QL_OBJ_SENTINEL);
    EXPECT_EQ(repr(method(ql_stream_ioctl_obj, {s, small(QL_STREAM_SEEK), view})), "0");
    EXPECT_EQ(script.seek_seen.offset, 5);
    EXPECT_EQ(script.seek_seen.whence, 1);
    memcpy(&seek, static_cast<uint8_t *>(bufinfo.buf) + 1, sizeof(seek));
    EXPECT_EQ(seek.offset, 7) << "the new position comes back in the caller's unaligned record";

    // For requests other than seek an integer argument is passed on as it is. The extra bit 4
    // reaches the stream but is not in its answer.
    EXPECT_EQ(repr(method(ql_stream_ioctl_obj, {s, small(QL_STREAM_POLL), small(QL_STREAM_POLL_RD | 4)})), "1");
    EXPECT_EQ(script.ioctl_arg, (uintptr_t)(QL_STREAM_POLL_RD | 4));
}

TEST_F(Streams, MissingOperationsRaiseOSErrorAndAreNeverCalled) {
    ql_obj_t s = new_stream(&read_only_stream_type, "abc");
    const char *unsupported = "OSError: stream operation not supported";
    EXPECT_EQ(raised([&] { method(ql_stream_write_obj, {s, bytes_of("x")}); }), unsupported);
    EXPECT_EQ(raised([&] { call(QL_OBJ_FROM_PTR(&ql_stream_flush_obj), {s}); }), unsupported);
    EXPECT_EQ(raised([&] { call(QL_OBJ_FROM_PTR(&ql_stream_close_obj), {s}); }), unsupported);
    EXPECT_EQ(raised([&] { method(ql_stream_seek_obj, {s, small(0)}); }), unsupported);
    // An integer has no stream protocol at all and gets the same error as a stream that lacks the
    // operation.
    EXPECT_EQ(raised([&] { method(ql_stream_read_obj, {small(1)}); }), unsupported);
    // The refused calls leave the stream usable, and none of them consumed its data.
    EXPECT_EQ(repr(method(ql_stream_read_obj, {s})), "b'abc'");
}

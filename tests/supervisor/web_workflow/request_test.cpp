// The request head parser: fields, limits, headers and protocol errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "supervisor/shared/web_workflow/request.h"

namespace {

// Feeds request heads to the parser one byte at a time and checks the fields, flags and final
// progress it leaves in the request. Text is built with head(), run through parse(), and the
// result judged from the returned struct. A malformed head ends the parse with REQUEST_ERROR or
// REQUEST_BAD, whereas a field that is too long or a length that cannot be used still ends with
// REQUEST_DONE and is only marked, for routing to refuse. The credential here is the encoded text
// that an Authorization value must carry after "Basic ".
const char kCredential[] = "OnNlY3JldA==";  // ":secret"

// What one parse leaves behind: progress is the parser's last answer, and consumed counts the
// bytes fed, including the one that brought that answer.
struct Parsed {
    _request request;
    request_progress progress;
    size_t consumed;
};

// Feeds the text until the head ends or fails.
Parsed parse(const std::string &text, _request *previous = nullptr) {
    Parsed p;
    // A previous request is copied in with all its fields, as when one struct serves several
    // requests, so that whatever the reset fails to clear shows up. Without one, the struct starts
    // zeroed.
    if (previous != nullptr) {
        p.request = *previous;
    } else {
        memset(&p.request, 0, sizeof(p.request));
    }
    _reset_request(&p.request);
    p.progress = REQUEST_MORE;
    p.consumed = 0;
    // Stops at the first answer other than REQUEST_MORE, so bytes after the head stay unread. Text
    // that runs out early leaves progress at REQUEST_MORE, which fails a test expecting DONE, BAD
    // or ERROR.
    while (p.consumed < text.size() && p.progress == REQUEST_MORE) {
        p.progress = request_feed_byte(&p.request, (uint8_t)text[p.consumed++], kCredential);
    }
    return p;
}

// Each header passed in must bring its own CR LF, because only the blank line that ends the head
// is added here.
std::string head(const std::string &request_line, const std::string &headers = "") {
    return request_line + " HTTP/1.1\r\n" + headers + "\r\n";
}

TEST(RequestParser, SimpleGetEndsAtTheBlankLinesLf) {
    Parsed p = parse(head("GET /fs/code.py", "Host: 127.0.0.1:8080\r\n") + "BODY");
    ASSERT_EQ(p.progress, REQUEST_DONE);
    // The parser must stop on the LF of the blank line: one byte more would swallow the "B" that
    // belongs to the body.
    EXPECT_EQ(p.consumed, head("GET /fs/code.py", "Host: 127.0.0.1:8080\r\n").size()) << "the body is not read";
    EXPECT_STREQ(p.request.method, "GET");
    EXPECT_STREQ(p.request.path, "/fs/code.py");
    EXPECT_STREQ(p.request.host, "127.0.0.1:8080");
    EXPECT_TRUE(p.request.done);
    EXPECT_FALSE(p.request.redirect);
}

TEST(RequestParser, ProtocolErrors) {
    // These heads have proper line ends but wrong content, which gives REQUEST_ERROR; broken line
    // ends give REQUEST_BAD instead.
    const char *cases[] = {
        "GET / HTTP/1.0\r\n\r\n",              // another version
        "GET / http/1.1\r\n\r\n",              // the version is case-sensitive
        "GET / HTTP/1.1\r\nContent-Length:5\r\n\r\n",  // a value without its space
    };
    for (const char *text : cases) {
        EXPECT_EQ(parse(text).progress, REQUEST_ERROR) << text;
    }
}

TEST(RequestParser, LongFieldsAreCutNeverOverrun) {
    std::string method(20, 'M');
    std::string path = "/" + std::string(WEB_PATH_LIMIT + 100, 'p');
    // A header that the parser does not know, with both name and value too long, comes before
    // Origin and Host, so the test also shows that the overflow does not disturb the headers after
    // it.
    std::string key(100, 'K');
    std::string value(WEB_PATH_LIMIT + 100, 'v');
    Parsed p = parse(head(method + " " + path, key + ": " + value + "\r\nOrigin: http://" + std::string(100, 'o') +
                                                   "\r\nHost: " + std::string(100, 'h') + "\r\n"));
    ASSERT_EQ(p.progress, REQUEST_DONE);
    // 20 characters are cut to 8. The cut itself sets no flag checked here, unlike the path, where
    // path_too_long tells routing that the text is not what the client sent.
    EXPECT_EQ(std::string(p.request.method), std::string(8, 'M'));
    EXPECT_EQ(strlen(p.request.path), WEB_PATH_LIMIT);
    EXPECT_TRUE(p.request.path_too_long);
    EXPECT_EQ(strlen(p.request.origin), 63u);
    // The "?" stands in for the whole value and is a name that the Host check refuses, so an
    // overlong Host cannot pass by its first characters.
    EXPECT_STREQ(p.request.host, "?") << "a Host that does not fit is not kept cut";
}

TEST(RequestParser, PathsAndDestinationsThatFitAreWhole) {
    // "/fs/" is 4 characters, so the path has exactly WEB_PATH_LIMIT, the longest that is not
    // flagged.
    std::string path = "/fs/" + std::string(WEB_PATH_LIMIT - 4, 'p');
    std::string destination = "/fs/" + std::string(WEB_PATH_LIMIT - 4, 'd');
    Parsed p = parse(head("MOVE " + path, "X-Destination: " + destination + "\r\n"));
    ASSERT_EQ(p.progress, REQUEST_DONE);
    EXPECT_FALSE(p.request.path_too_long);
    EXPECT_EQ(p.request.path, path);
    EXPECT_TRUE(p.request.has_destination);
    EXPECT_EQ(p.request.destination, destination);
    // One more "d" makes the destination one character over the limit. It is dropped rather than
    // cut, since a cut name could point a MOVE at another file.
    Parsed cut = parse(head("MOVE /fs/a", "X-Destination: " + destination + "d\r\n"));
    EXPECT_FALSE(cut.request.has_destination) << "a destination that does not fit is none";
}

// Only one plain decimal length that fits 32 bits frames a body.
TEST(RequestParser, ContentLengthMustBeOnePlainDecimal) {
    // A field that is refused sets bad_length and leaves has_length false and the length 0, so the
    // two flags are not set together. 4294967295 is the largest 32-bit value; in 32 bits,
    // 4294967296 would wrap to 0 and 4294967297 to 1, and the rest of the body would be taken for
    // the next request. A repeated field is refused even when both values agree.
    const struct {
        const char *headers;
        bool has_length, bad_length;
        uint32_t length;
    } cases[] = {
        {"", false, false, 0},
        {"Content-Length: 0\r\n", true, false, 0},
        {"Content-Length: 0012\r\n", true, false, 12},
        {"Content-Length: 4294967295\r\n", true, false, 4294967295u},
        {"Content-Length: 5 \r\n", true, false, 5},
        {"Content-Length: 4294967296\r\n", false, true, 0},
        {"Content-Length: 4294967297\r\n", false, true, 0},
        {"Content-Length: 99999999999999999999999\r\n", false, true, 0},
        {"Content-Length: -5\r\n", false, true, 0},
        {"Content-Length: +5\r\n", false, true, 0},
        {"Content-Length: 0x10\r\n", false, true, 0},
        {"Content-Length: 5x\r\n", false, true, 0},
        {"Content-Length: \r\n", false, true, 0},
        {"Content-Length: 5\r\nContent-Length: 5\r\n", false, true, 0},
        {"Content-Length: 5\r\ncontent-length: 7\r\n", false, true, 0},
    };
    for (const auto &c : cases) {
        Parsed p = parse(head("PUT /fs/a.txt", c.headers));
        // A bad length does not stop the parse: the head is read to its end and the refusal is
        // left to routing.
        ASSERT_EQ(p.progress, REQUEST_DONE) << c.headers;
        EXPECT_EQ(p.request.has_length, c.has_length) << c.headers;
        EXPECT_EQ(p.request.bad_length, c.bad_length) << c.headers;
        EXPECT_EQ(p.request.content_length, c.length) << c.headers;
    }
    // A transfer coding is only noted in a flag here.
    EXPECT_TRUE(parse(head("PUT /fs/a.txt", "Transfer-Encoding: chunked\r\n")).request.transfer_coding);
}

// A line ends with CR LF and nowhere else; a bare CR or LF anywhere in the
// head is refused (answered bare, so nothing of the head is repeated).
TEST(RequestParser, BareCrOrLfIsRefused) {
    // The cases put the stray byte in a header value, a header name, the method, the path, the
    // version and the final blank line, since each of these is a different parser state that has
    // to refuse it.
    const char *cases[] = {
        "GET / HTTP/1.1\r\nOrigin: http://a.example\nX-Injected: 1\r\n\r\n",
        "GET / HTTP/1.1\r\nOrigin: http://a.example\rX-Injected: 1\r\n\r\n",
        "GET / HTTP/1.1\r\rHost: x\r\n\r\n",
        "GET / HTTP/1.1\r\nHo\nst: x\r\n\r\n",
        "GET / HTTP/1.1\r\nHo\rst: x\r\n\r\n",
        "GET / HTTP/1.1\r\n\rX",
        "GET /a\nb HTTP/1.1\r\n\r\n",
        "GE\rT / HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\nHost: x\r\n\r\n",
        "GET / HTTP\n",
    };
    for (const char *text : cases) {
        EXPECT_EQ(parse(text).progress, REQUEST_BAD) << text;
    }
}

TEST(RequestParser, HeadersItActsOn) {
    // Header names match in any case, as the lower-case and upper-case ones show, while their
    // values follow rules of their own: "Application/JSON" is accepted in mixed case, but see the
    // next test for those that are not.
    Parsed p = parse(head("PUT /fs/a.txt", "authorization: Basic OnNlY3JldA==\r\n"
                                           "CONTENT-LENGTH: 1234\r\n"
                                           "Expect: 100-continue\r\n"
                                           "Accept: Application/JSON\r\n"
                                           "X-Timestamp: 1700000000123\r\n"
                                           "Upgrade: websocket\r\n"
                                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                           "X-Destination: /fs/b.txt\r\n"
                                           "Origin: http://localhost:3000\r\n"));
    ASSERT_EQ(p.progress, REQUEST_DONE);
    const _request &r = p.request;
    EXPECT_TRUE(r.authenticated);
    EXPECT_EQ(r.content_length, 1234u);
    EXPECT_TRUE(r.expect);
    EXPECT_TRUE(r.json);
    // 1700000000123 needs 41 bits, so the timestamp must be gathered in 64 bits.
    EXPECT_EQ(r.timestamp_ms, 1700000000123ull);
    EXPECT_TRUE(r.websocket);
    EXPECT_STREQ(r.websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    EXPECT_STREQ(r.destination, "/fs/b.txt");
    EXPECT_TRUE(r.has_destination);
    EXPECT_STREQ(r.origin, "http://localhost:3000");
}

TEST(RequestParser, ValuesThatDoNotMatchExactly) {
    // None of these values is an error: a header that does not match just leaves its flag or field
    // unset, and the request goes on without it.
    Parsed p = parse(head("GET /", "Authorization: basic OnNlY3JldA==\r\n"
                                   "Expect: 100-Continue\r\n"
                                   "Upgrade: WebSocket\r\n"
                                   "Accept: application/json, text/html\r\n"
                                   "Sec-WebSocket-Key: short\r\n"));
    const _request &r = p.request;
    EXPECT_FALSE(r.authenticated) << "the scheme name is case-sensitive here";
    EXPECT_FALSE(r.expect);
    EXPECT_FALSE(r.websocket);
    EXPECT_FALSE(r.json) << "only the whole value counts";
    EXPECT_STREQ(r.websocket_key, "") << "only a 24-character key is kept";
    // One character too many here and one too few on the next line: a comparison that stopped at
    // the end of the shorter text would let one of them in.
    EXPECT_FALSE(parse(head("GET /", "Authorization: Basic OnNlY3JldA==x\r\n")).request.authenticated);
    EXPECT_FALSE(parse(head("GET /", "Authorization: Basic OnNlY3JldA=\r\n")).request.authenticated);
}

TEST(RequestParser, DefaultHostNameAloneOrWithAPort) {
    // The name must be followed by the end of the value or a colon. "brasswick.localhost" begins
    // with the same 15 characters and goes on with "host", so it does not count.
    const struct {
        const char *host;
        bool redirect;
    } cases[] = {{"brasswick.local", true},
                 {"brasswick.local:8080", true},
                 {"brasswick.localhost", false},
                 {"127.0.0.1", false}};
    for (const auto &c : cases) {
        EXPECT_EQ(parse(head("GET /", std::string("Host: ") + c.host + "\r\n")).request.redirect, c.redirect) << c.host;
    }
}

TEST(RequestParser, DestinationOfAnEarlierRequestIsNotThisOnes) {
    Parsed first = parse(head("MOVE /fs/a", "X-Destination: /fs/b\r\n"));
    ASSERT_TRUE(first.request.has_destination);
    // Starts from a copy of the first request, so only the reset inside parse() can clear the
    // flag. Code that uses the destination has to look at has_destination first.
    Parsed second = parse(head("MOVE /fs/c"), &first.request);
    EXPECT_FALSE(second.request.has_destination);
}

// The Host fields are counted, the first one kept: a request is acted on
// only with exactly one.  An empty value may come without its space.
TEST(RequestParser, HostFieldsAreCountedAndTheFirstKept) {
    // The count stops at 2, as the three-Host case shows, which is enough to tell "exactly one"
    // from the rest. An empty Host still counts as one, so a missing field and an empty one can be
    // told apart.
    const struct {
        const char *headers;
        uint8_t hosts;
        const char *host;
    } cases[] = {
        {"", 0, ""},
        {"Host: a\r\n", 1, "a"},
        {"Host:\r\n", 1, ""},
        {"Host: \r\n", 1, ""},
        {"Host: a\r\nhost: b\r\n", 2, "a"},
        {"Host: a\r\nHost: b\r\nHost: c\r\n", 2, "a"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(head("GET /", c.headers));
        ASSERT_EQ(p.progress, REQUEST_DONE) << c.headers;
        EXPECT_EQ(p.request.hosts, c.hosts) << c.headers;
        EXPECT_STREQ(p.request.host, c.host) << c.headers;
    }
}

TEST(RequestParser, ResetEmptiesOriginAndHostAndFlags) {
    Parsed p = parse(head("GET /", "Origin: http://x\r\nHost: y\r\nAuthorization: Basic OnNlY3JldA==\r\n"));
    // Works on a copy that holds a completed head, so each field checked below starts out set, and
    // the state must return to the method for the next request's first byte.
    _request r = p.request;
    _reset_request(&r);
    EXPECT_STREQ(r.origin, "");
    EXPECT_STREQ(r.host, "");
    EXPECT_EQ(r.hosts, 0);
    EXPECT_FALSE(r.authenticated);
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.state, REQUEST_METHOD);
}

} // namespace

// The built-in pages are whole gzip streams of the files they were made of.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "supervisor/shared/web_workflow/pages.h"

namespace {

// Unpacks each built-in page with zlib and checks that the stream is complete and that HTML pages
// and the icon begin as their type requires. The helper inflates in 4096-byte pieces and hands
// back the last zlib status beside the text, so that a caller can tell a finished stream from a
// broken one.
std::string gunzip(const uint8_t *data, uint32_t length, int *status) {
    z_stream z = {};
    // Adding 16 to the window bits makes zlib accept a gzip wrapper only, and check its CRC and
    // length before it reports Z_STREAM_END.
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = const_cast<uint8_t *>(data);
    z.avail_in = length;
    std::string out;
    char buf[4096];
    do {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof(buf);
        *status = inflate(&z, Z_NO_FLUSH);
        // Append only what this pass produced; the last piece is usually shorter than the buffer.
        out.append(buf, sizeof(buf) - z.avail_out);
    } while (*status == Z_OK);
    inflateEnd(&z);
    return out;
}

TEST(Pages, EveryPageDecodesAndTheIconIsAnIco) {
    ASSERT_GT(web_pages_count, 0u);
    for (size_t i = 0; i < web_pages_count; i++) {
        const web_page_t &page = web_pages[i];
        int status;
        std::string text = gunzip(page.data, page.length, &status);
        EXPECT_EQ(status, Z_STREAM_END) << page.route;
        EXPECT_FALSE(text.empty()) << page.route;
        if (std::string(page.content_type) == "text/html") {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(text.rfind("<!DOCTYPE html>", 0), 0u) << page.route;
        }
    }
    const web_page_t *icon = web_page_find("/favicon.ico");
    ASSERT_NE(icon, nullptr);
    EXPECT_STREQ(icon->content_type, "image/vnd.microsoft.icon");
    int status;
    std::string ico = gunzip(icon->data, icon->length, &status);
    // The length 6 is given because the bytes contain NULs, which would end a plain literal at
    // once. They are the little-endian ICO header: reserved 0, type 1, one image.
    EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
    EXPECT_EQ(web_page_find("/missing"), nullptr);
}

} // namespace

// The inflater against the host's zlib: every framing, and output ranges
// that fill at every possible point, so that stopping and resuming inside a
// literal run, a back-reference or a stored block loses nothing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "lib/uzlib/uzlib.h"

namespace {

// Compresses test data with zlib and unpacks it with the decoder under test, comparing both the
// bytes and the result codes. One helper makes a complete stream in a chosen framing, and another
// drives the decoder through header and body while letting the output grow in steps. The tests
// vary level, strategy, framing and step size, then cut or alter the stream to check the errors.
// Random data comes from fixed seeds, so a failure can be repeated.
std::vector<uint8_t> compress(const std::vector<uint8_t> &data, int level, int window_bits, int strategy) {
    z_stream zs = {};
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, window_bits, 8, strategy), Z_OK);
    // The whole stream has to fit, because deflate is called just once with Z_FINISH and must
    // answer Z_STREAM_END.
    std::vector<uint8_t> out(deflateBound(&zs, data.size()) + 64);
    zs.next_in = const_cast<uint8_t *>(data.data());
    zs.avail_in = data.size();
    zs.next_out = out.data();
    zs.avail_out = out.size();
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

enum framing_t { RAW, ZLIB, GZIP };

// Inflates with the output range grown by step bytes whenever it fills;
// answers the result code and fills out.
int inflate_in_steps(const std::vector<uint8_t> &in, framing_t framing, size_t step, std::vector<uint8_t> *out) {
    uzlib_uncomp d;
    uzlib_uncompress_init(&d, nullptr, 0);
    // The full buffer is allotted before any pointer into it is taken. Later only dest_limit
    // moves, so the pointers held by the decoder stay valid between calls.
    out->assign(1 << 20, 0);
    d.source = in.data();
    d.source_limit = in.data() + in.size();
    d.dest_start = d.dest = out->data();
    d.dest_limit = out->data() + step;
    int res = 0;
    if (framing == ZLIB) {
        res = uzlib_zlib_parse_header(&d);
    } else if (framing == GZIP) {
        res = uzlib_gzip_parse_header(&d);
    }
    // A negative result from the header parser skips the loop and is returned as it is. Inside,
    // TINF_OK means the range is full and decoding can go on, while any other code ends the loop.
    while (res >= 0) {
        res = uzlib_uncompress_chksum(&d);
        if (res != TINF_OK) {
            break;
        }
        d.dest_limit += step;
    }
    out->resize(d.dest - d.dest_start);
    return res;
}

std::vector<uint8_t> sample(size_t n, unsigned seed, int alphabet) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(n);
    for (auto &b : data) {
        // With an alphabet of 256 the sum wraps in the cast, so all byte values can occur. Small
        // alphabets give many repeats for back-references.
        b = (uint8_t)('a' + rng() % alphabet);
    }
    return data;
}

} // namespace

TEST(Inflate, EveryFramingLevelAndStrategyRoundTrips) {
    std::vector<uint8_t> data = sample(5000, 1, 3);
    for (int level : {0, 1, 6, 9}) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
            struct {
                framing_t framing;
                // zlib reads the framing from the window bits: negative for a raw stream, and 16
                // added to 15 for gzip.
                int window_bits;
            } framings[] = {{RAW, -15}, {ZLIB, 15}, {GZIP, 31}};
            for (auto f : framings) {
                std::vector<uint8_t> out;
                ASSERT_EQ(inflate_in_steps(compress(data, level, f.window_bits, strategy), f.framing, 1 << 20, &out),
                          TINF_DONE)
                    << "level " << level << " strategy " << strategy << " bits " << f.window_bits;
                EXPECT_EQ(out, data);
            }
        }
    }
}

TEST(Inflate, OutputRangesFillingAnywhereLoseNothing) {
    std::vector<uint8_t> data = sample(3000, 2, 2);
    for (int level : {0, 1, 9}) {
        std::vector<uint8_t> stream = compress(data, level, 15, Z_DEFAULT_STRATEGY);
        // 2999, 3000 and 3001 put the first limit just before, exactly at and just past the end of
        // the data.
        for (size_t step : {1, 2, 3, 7, 16, 255, 256, 257, 2999, 3000, 3001}) {
            std::vector<uint8_t> out;
            ASSERT_EQ(inflate_in_steps(stream, ZLIB, step, &out), TINF_DONE) << "level " << level << " step " << step;
            EXPECT_EQ(out, data);
        }
    }
}

TEST(Inflate, TruncationAndCorruptionAreErrorsNeverCrashes) {
    std::vector<uint8_t> data = sample(2000, 3, 5);
    std::vector<uint8_t> stream = compress(data, 6, 15, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out;
    for (size_t cut = 0; cut < stream.size(); cut++) {
        std::vector<uint8_t> head(stream.begin(), stream.begin() + cut);
        EXPECT_EQ(inflate_in_steps(head, ZLIB, 64, &out), TINF_DATA_ERROR) << "cut at " << cut;
    }
    std::vector<uint8_t> bad = stream;
    // The last byte belongs to the Adler-32 trailer, so the data still decodes and only the
    // comparison fails.
    bad.back() ^= 1;
    EXPECT_EQ(inflate_in_steps(bad, ZLIB, 64, &out), TINF_CHKSUM_ERROR);
    std::mt19937 rng(4);
    for (int i = 0; i < 2000; i++) {
        std::vector<uint8_t> flipped = stream;
        // Indexes run from 2 to size - 5, which spares the two header bytes and the four checksum
        // bytes.
        flipped[2 + rng() % (flipped.size() - 6)] ^= (uint8_t)(1 << (rng() % 8));
        int res = inflate_in_steps(flipped, ZLIB, 1000, &out);
        EXPECT_TRUE(res == TINF_DONE || res == TINF_DATA_ERROR || res == TINF_CHKSUM_ERROR) << res;
    }
}

TEST(Inflate, ChecksumsMatchTheReferenceOnes) {
    std::vector<uint8_t> data = sample(100000, 5, 256);
    // zlib's crc32 inverts at start and end by itself; here the caller passes ~0 and inverts the
    // result.
    EXPECT_EQ(~uzlib_crc32(data.data(), data.size(), ~0u), crc32(0, data.data(), data.size()));
    EXPECT_EQ(uzlib_adler32(data.data(), data.size(), 1), adler32(1, data.data(), data.size()));
    EXPECT_EQ(~uzlib_crc32("123456789", 9, ~0u), 0xCBF43926u);
}

// The DEFLATE decompressor with zlib and gzip framing, and the Adler-32 and
// CRC-32 checksums.  The whole input is in memory; output goes to a
// caller-provided range that may be refilled (grown) between calls.  There is
// no dictionary ring: back-references read the output produced so far, which
// must stay contiguous from dest_start.
#pragma once
#include <cstddef>
#include <cstdint>

#define TINF_OK (0)             // the output range is full and more output follows
#define TINF_DONE (1)           // the stream (and its trailer) is complete and correct
#define TINF_DATA_ERROR (-3)    // bad header, corrupt or truncated data
#define TINF_CHKSUM_ERROR (-4)  // the trailer's checksum or length does not match

// A canonical Huffman code: the number of codes of each length and the
// symbols ordered by code.
struct uzlib_tree {
    uint16_t counts[16];
    uint16_t symbols[288];
};

enum uzlib_checksum_kind_t : uint8_t {
    UZLIB_CHKSUM_NONE,
    UZLIB_CHKSUM_ADLER,
    UZLIB_CHKSUM_CRC,
};

struct uzlib_uncomp {
    // Set by the caller.
    const uint8_t *source;
    const uint8_t *source_limit;
    uint8_t *dest_start; // the first output byte of the stream
    uint8_t *dest;       // where the next output byte goes
    uint8_t *dest_limit;

    // Inner state.
    uint32_t tag;      // bits read ahead, least significant first
    uint8_t bitcount;
    uint8_t state;     // what the next call continues with
    uint8_t bfinal;
    uzlib_checksum_kind_t checksum_kind;
    uint32_t checksum;
    uint32_t copy_len;  // bytes of a back-reference or stored block still to write
    uint32_t copy_dist; // 0 for a stored block
    int16_t pending_lit; // a literal decoded when the output was full, or -1
    uzlib_tree ltree;   // literal/length code of the current block
    uzlib_tree dtree;   // distance code of the current block
};

// Resets the record for a new stream; no dictionary is supported (dict must
// be null and dict_size 0).
void uzlib_uncompress_init(uzlib_uncomp *d, void *dict, unsigned int dict_size);
// Parses a zlib header at source: TINF_DATA_ERROR for a bad one, else the
// window bits; the output is then checked against the Adler-32 trailer.
int uzlib_zlib_parse_header(uzlib_uncomp *d);
// Parses a gzip member header with its optional fields: TINF_DATA_ERROR for
// a bad one, else TINF_OK; the output is then checked against the CRC-32
// and length trailer.
int uzlib_gzip_parse_header(uzlib_uncomp *d);
// Inflates from source into dest..dest_limit: TINF_OK when the range is full
// and more output follows, TINF_DONE when the stream ended (trailer checked),
// or an error.  A back-reference before dest_start is a data error.
int uzlib_uncompress_chksum(uzlib_uncomp *d);
// The same without the trailer and checksum.
int uzlib_uncompress(uzlib_uncomp *d);

// The reflected CRC-32 (polynomial 0xEDB88320) update, without the initial
// and final inversion.
uint32_t uzlib_crc32(const void *data, size_t length, uint32_t crc);
// The Adler-32 update (start from 1).
uint32_t uzlib_adler32(const void *data, size_t length, uint32_t prev_sum);

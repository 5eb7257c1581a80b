// zlib and gzip framing: header parsing, and the checksum of the output
// against the trailer once the DEFLATE stream has ended.
#include "lib/uzlib/uzlib.h"

#define FTEXT (1)
#define FHCRC (2)
#define FEXTRA (4)
#define FNAME (8)
#define FCOMMENT (16)

static int read_byte(uzlib_uncomp *d) {
    if (d->source >= d->source_limit) {
        return -1;
    }
    return *d->source++;
}

int uzlib_zlib_parse_header(uzlib_uncomp *d) {
    int cmf = read_byte(d);
    int flg = read_byte(d);
    if (cmf < 0 || flg < 0) {
        return TINF_DATA_ERROR;
    }
    // Check value, method 8 (deflate), window at most 32 KiB, no preset
    // dictionary.
    if ((cmf * 256 + flg) % 31 != 0 || (cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0) {
        return TINF_DATA_ERROR;
    }
    d->checksum_kind = UZLIB_CHKSUM_ADLER;
    d->checksum = 1;
    return (cmf >> 4) + 8;
}

// Skips a zero-terminated field; false when the input ends inside it.
static bool skip_string(uzlib_uncomp *d) {
    int c;
    do {
        c = read_byte(d);
    } while (c > 0);
    return c == 0;
}

int uzlib_gzip_parse_header(uzlib_uncomp *d) {
    if (d->source_limit - d->source < 10 || d->source[0] != 0x1f || d->source[1] != 0x8b ||
        d->source[2] != 0x08) {
        return TINF_DATA_ERROR;
    }
    uint8_t flg = d->source[3];
    if (flg & 0xe0) {
        return TINF_DATA_ERROR;
    }
    // Flags, modification time, extra flags and operating system.
    d->source += 10;
    if (flg & FEXTRA) {
        int lo = read_byte(d);
        int hi = read_byte(d);
        if (lo < 0 || hi < 0 || d->source_limit - d->source < lo + 256 * hi) {
            return TINF_DATA_ERROR;
        }
        d->source += lo + 256 * hi;
    }
    if ((flg & FNAME) && !skip_string(d)) {
        return TINF_DATA_ERROR;
    }
    if ((flg & FCOMMENT) && !skip_string(d)) {
        return TINF_DATA_ERROR;
    }
    if (flg & FHCRC) {
        if (d->source_limit - d->source < 2) {
            return TINF_DATA_ERROR;
        }
        d->source += 2;
    }
    d->checksum_kind = UZLIB_CHKSUM_CRC;
    d->checksum = ~0u;
    return TINF_OK;
}

// The trailer starts at the byte after the last bits of the stream.
static bool read_trailer_word(uzlib_uncomp *d, bool big_endian, uint32_t *value) {
    d->tag = 0;
    d->bitcount = 0;
    if (d->source_limit - d->source < 4) {
        return false;
    }
    const uint8_t *p = d->source;
    *value = big_endian ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
                        : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    d->source += 4;
    return true;
}

int uzlib_uncompress_chksum(uzlib_uncomp *d) {
    uint8_t *data = d->dest;
    int res = uzlib_uncompress(d);
    size_t n = d->dest - data;
    switch (d->checksum_kind) {
        case UZLIB_CHKSUM_ADLER:
            d->checksum = uzlib_adler32(data, n, d->checksum);
            break;
        case UZLIB_CHKSUM_CRC:
            d->checksum = uzlib_crc32(data, n, d->checksum);
            break;
        default:
            break;
    }
    if (res != TINF_DONE || d->checksum_kind == UZLIB_CHKSUM_NONE) {
        return res;
    }
    // Whole bytes of the bit buffer beyond the stream's last byte were read
    // ahead: give them back.
    d->source -= d->bitcount / 8;
    uint32_t stored;
    if (d->checksum_kind == UZLIB_CHKSUM_ADLER) {
        if (!read_trailer_word(d, true, &stored)) {
            return TINF_DATA_ERROR;
        }
        if (stored != d->checksum) {
            return TINF_CHKSUM_ERROR;
        }
    } else {
        uint32_t isize;
        if (!read_trailer_word(d, false, &stored) || !read_trailer_word(d, false, &isize)) {
            return TINF_DATA_ERROR;
        }
        if (stored != ~d->checksum || isize != (uint32_t)(d->dest - d->dest_start)) {
            return TINF_CHKSUM_ERROR;
        }
    }
    d->checksum_kind = UZLIB_CHKSUM_NONE;
    return TINF_DONE;
}

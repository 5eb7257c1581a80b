// DEFLATE decoding (stored, fixed and dynamic Huffman blocks).  The whole
// input is present, so running out of it is a data error; a call stops early
// only when the output range is full, between symbols, keeping what it still
// has to write (a literal, or the rest of a copy or stored block).
#include <cstring>

#include "lib/uzlib/uzlib.h"

enum : uint8_t {
    ST_BLOCK_HEADER,
    ST_STORED,
    ST_HUFFMAN,
    ST_END,
};

// Length codes 257..285 and distance codes 0..29: base value and extra bits.
static const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const uint16_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                       193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which code-length code lengths are sent.
static const uint8_t clcidx[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

void uzlib_uncompress_init(uzlib_uncomp *d, void *dict, unsigned int dict_size) {
    (void)dict;
    (void)dict_size;
    d->tag = 0;
    d->bitcount = 0;
    d->state = ST_BLOCK_HEADER;
    d->bfinal = 0;
    d->checksum_kind = UZLIB_CHKSUM_NONE;
    d->copy_len = 0;
    d->copy_dist = 0;
    d->pending_lit = -1;
}

// --- bits --------------------------------------------------------------------------

// Makes n (<= 24) bits available; false when the input ends first.
static bool need_bits(uzlib_uncomp *d, unsigned n) {
    while (d->bitcount < n) {
        if (d->source >= d->source_limit) {
            return false;
        }
        d->tag |= (uint32_t)*d->source++ << d->bitcount;
        d->bitcount += 8;
    }
    return true;
}

static uint32_t take_bits(uzlib_uncomp *d, unsigned n) {
    uint32_t v = d->tag & ((1u << n) - 1);
    d->tag >>= n;
    d->bitcount -= n;
    return v;
}

// n bits as a number, or -1 when the input ends.
static int read_bits(uzlib_uncomp *d, unsigned n) {
    if (!need_bits(d, n)) {
        return -1;
    }
    return (int)take_bits(d, n);
}

// --- Huffman codes -----------------------------------------------------------------

// Builds the canonical code of n lengths.  Refuses an over-subscribed code,
// and an incomplete one unless it is a single code of length 1.
static bool build_tree(uzlib_tree *t, const uint8_t *lengths, unsigned n) {
    memset(t->counts, 0, sizeof(t->counts));
    for (unsigned i = 0; i < n; i++) {
        t->counts[lengths[i]]++;
    }
    t->counts[0] = 0;
    uint16_t offs[16];
    int left = 1;
    unsigned max_len = 0;
    for (unsigned len = 1; len < 16; len++) {
        left <<= 1;
        left -= t->counts[len];
        if (left < 0) {
            return false;
        }
        if (t->counts[len] != 0) {
            max_len = len;
        }
    }
    if (left > 0 && max_len > 1) {
        return false;
    }
    offs[1] = 0;
    for (unsigned len = 1; len < 15; len++) {
        offs[len + 1] = offs[len] + t->counts[len];
    }
    for (unsigned i = 0; i < n; i++) {
        if (lengths[i] != 0) {
            t->symbols[offs[lengths[i]]++] = (uint16_t)i;
        }
    }
    return true;
}

// The next symbol, or -1 for the end of the input or a code not in the tree.
static int decode_symbol(uzlib_uncomp *d, const uzlib_tree *t) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len < 16; len++) {
        if (!need_bits(d, 1)) {
            return -1;
        }
        code |= (int)take_bits(d, 1);
        int count = t->counts[len];
        if (code - first < count) {
            return t->symbols[index + code - first];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

static void build_fixed_trees(uzlib_uncomp *d) {
    uint8_t lengths[288];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    build_tree(&d->ltree, lengths, 288);
    // All 32 five-bit distance codes exist; 30 and 31 are refused when
    // they occur.
    memset(lengths, 5, 32);
    build_tree(&d->dtree, lengths, 32);
}

static bool read_dynamic_trees(uzlib_uncomp *d) {
    int hlit = read_bits(d, 5);
    int hdist = read_bits(d, 5);
    int hclen = read_bits(d, 4);
    if (hlit < 0 || hdist < 0 || hclen < 0) {
        return false;
    }
    hlit += 257;
    hdist += 1;
    hclen += 4;
    if (hlit > 286 || hdist > 30) {
        return false;
    }
    uint8_t lengths[286 + 30];
    memset(lengths, 0, 19);
    for (int i = 0; i < hclen; i++) {
        int len = read_bits(d, 3);
        if (len < 0) {
            return false;
        }
        lengths[clcidx[i]] = (uint8_t)len;
    }
    uzlib_tree clc;
    if (!build_tree(&clc, lengths, 19)) {
        return false;
    }
    int total = hlit + hdist;
    for (int num = 0; num < total;) {
        int sym = decode_symbol(d, &clc);
        if (sym < 0) {
            return false;
        }
        if (sym < 16) {
            lengths[num++] = (uint8_t)sym;
            continue;
        }
        uint8_t fill = 0;
        int rep;
        if (sym == 16) {
            if (num == 0) {
                return false;
            }
            fill = lengths[num - 1];
            rep = read_bits(d, 2) + 3;
        } else if (sym == 17) {
            rep = read_bits(d, 3) + 3;
        } else {
            rep = read_bits(d, 7) + 11;
        }
        if (rep < 3 || num + rep > total) {
            return false;
        }
        memset(lengths + num, fill, rep);
        num += rep;
    }
    // A block without an end-of-block code could never end.
    if (lengths[256] == 0) {
        return false;
    }
    return build_tree(&d->ltree, lengths, hlit) && build_tree(&d->dtree, lengths + hlit, hdist);
}

// --- blocks --------------------------------------------------------------------------

static int start_block(uzlib_uncomp *d) {
    int header = read_bits(d, 3);
    if (header < 0) {
        return TINF_DATA_ERROR;
    }
    d->bfinal = header & 1;
    switch (header >> 1) {
        case 0: {
            // Stored: byte-aligned LEN and its complement NLEN.
            take_bits(d, d->bitcount & 7);
            int len = read_bits(d, 16);
            int nlen = read_bits(d, 16);
            if (len < 0 || nlen < 0 || (len ^ 0xffff) != nlen) {
                return TINF_DATA_ERROR;
            }
            d->copy_len = (uint32_t)len;
            d->copy_dist = 0;
            d->state = ST_STORED;
            return TINF_OK;
        }
        case 1:
            build_fixed_trees(d);
            break;
        case 2:
            if (!read_dynamic_trees(d)) {
                return TINF_DATA_ERROR;
            }
            break;
        default:
            return TINF_DATA_ERROR;
    }
    d->state = ST_HUFFMAN;
    return TINF_OK;
}

static void end_block(uzlib_uncomp *d) {
    d->state = d->bfinal ? ST_END : ST_BLOCK_HEADER;
}

// A stored block's bytes: first those the bit buffer already holds (whole
// bytes after the alignment), then straight from the input.
static int inflate_stored(uzlib_uncomp *d) {
    while (d->copy_len > 0) {
        if (d->dest >= d->dest_limit) {
            return TINF_OK;
        }
        int byte = read_bits(d, 8);
        if (byte < 0) {
            return TINF_DATA_ERROR;
        }
        *d->dest++ = (uint8_t)byte;
        d->copy_len--;
    }
    end_block(d);
    return TINF_OK;
}

// Writes what remains of a literal or a back-reference; false when the
// output range filled first.
static bool flush_pending(uzlib_uncomp *d) {
    if (d->pending_lit >= 0) {
        if (d->dest >= d->dest_limit) {
            return false;
        }
        *d->dest++ = (uint8_t)d->pending_lit;
        d->pending_lit = -1;
    }
    while (d->copy_len > 0) {
        if (d->dest >= d->dest_limit) {
            return false;
        }
        *d->dest = d->dest[-(ptrdiff_t)d->copy_dist];
        d->dest++;
        d->copy_len--;
    }
    return true;
}

static int inflate_huffman(uzlib_uncomp *d) {
    for (;;) {
        if (!flush_pending(d)) {
            return TINF_OK;
        }
        int sym = decode_symbol(d, &d->ltree);
        if (sym < 0) {
            return TINF_DATA_ERROR;
        }
        if (sym < 256) {
            d->pending_lit = (int16_t)sym;
            continue;
        }
        if (sym == 256) {
            end_block(d);
            return TINF_OK;
        }
        sym -= 257;
        if (sym >= 29) {
            return TINF_DATA_ERROR;
        }
        int extra = read_bits(d, length_extra[sym]);
        int dsym = decode_symbol(d, &d->dtree);
        if (extra < 0 || dsym < 0 || dsym >= 30) {
            return TINF_DATA_ERROR;
        }
        int dextra = read_bits(d, dist_extra[dsym]);
        if (dextra < 0) {
            return TINF_DATA_ERROR;
        }
        uint32_t dist = dist_base[dsym] + (uint32_t)dextra;
        if (dist > (uint32_t)(d->dest - d->dest_start)) {
            return TINF_DATA_ERROR;
        }
        d->copy_len = length_base[sym] + (uint32_t)extra;
        d->copy_dist = dist;
    }
}

int uzlib_uncompress(uzlib_uncomp *d) {
    for (;;) {
        int res;
        switch (d->state) {
            case ST_BLOCK_HEADER:
                res = start_block(d);
                break;
            case ST_STORED:
                res = inflate_stored(d);
                break;
            case ST_HUFFMAN:
                res = inflate_huffman(d);
                break;
            default:
                return TINF_DONE;
        }
        if (res != TINF_OK) {
            return res;
        }
        // Output still owed with no room left: the caller must grow it.
        bool owed = d->pending_lit >= 0 || d->copy_len > 0;
        if (owed && d->dest >= d->dest_limit) {
            return TINF_OK;
        }
    }
}

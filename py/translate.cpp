// Expansion of compressed messages.
#include "py/translate.h"

#include <cassert>

#include "py/misc.h"
#include "py/qstr.h"

namespace {

// Expands a compressed message into a caller's buffer, one variable-length code at a time. Before
// each code, classify picks the table from the last byte already written, so output steers
// decoding and symbols must be appended strictly in stream order. Decoded symbols go through
// put_utf8, except the escape, which copies an interned string.
enum : unsigned {
    SYMBOL_QSTR = 1,
    QSTR_BITS = 11,
    WORD_START = 128,
    WORD_END = 234,
    MIN_WORD_LEN = 2,
    MAX_CODE_LEN = 13,
};

enum translation_class_t {
    CLASS_START_OR_SPACE = 0,
    CLASS_LOWER = 1,
    CLASS_UPPER = 2,
    CLASS_DIGIT = 3,
    CLASS_OTHER = 4,
    CLASS_PERCENT = 5,
    CLASS_NON_ASCII = 6,
};

struct bitstream_state_t {
    const uint8_t *ptr;
    uint8_t bit;
};

// The mask walks from 0x80 down to 1; the pointer moves on after a byte's last bit, but the new
// byte is read only by the next call.
bool next_bit(bitstream_state_t *st) {
    bool r = (*st->ptr & st->bit) != 0;
    st->bit >>= 1;
    if (st->bit == 0) {
        st->bit = 0x80;
        st->ptr++;
    }
    return r;
}

translation_class_t classify(const vstr_t *vstr) {
    if (vstr->len == 0) {
        return CLASS_START_OR_SPACE;
    }
    // Held unsigned so that bytes from 0x80 up compare as such even where plain char is signed.
    uint8_t ch = (uint8_t)vstr->buf[vstr->len - 1];
    if (ch == ' ') {
        return CLASS_START_OR_SPACE;
    }
    if (ch >= 'a' && ch <= 'z') {
        return CLASS_LOWER;
    }
    if (ch >= 'A' && ch <= 'Z') {
        return CLASS_UPPER;
    }
    if (ch >= '0' && ch <= '9') {
        return CLASS_DIGIT;
    }
    if (ch == '%') {
        return CLASS_PERCENT;
    }
    if (ch >= 0x80) {
        return CLASS_NON_ASCII;
    }
    return CLASS_OTHER;
}

// Appends one symbol: a word of the word list (stored back to back,
// wlencount[i] words of length i + 2 in turn), or a code point below 256.
void put_utf8(vstr_t *vstr, unsigned value) {
    if (value < WORD_START || value > WORD_END) {
        vstr_add_char(vstr, value);
        return;
    }
    unsigned n = value - WORD_START;
    const uint8_t *word = ql_translation::words;
    unsigned len = MIN_WORD_LEN;
    // With counts 3, 2, ... value 132 gives n = 4: three 2-byte words are skipped (6 bytes),
    // leaving n = 1 at length 3, so the word starts at offset 6 + 3 = 9.
    for (unsigned i = 0; n >= ql_translation::wlencount[i]; ++i, ++len) {
        assert(i + 1 < sizeof(ql_translation::wlencount) && "the build emits only numbers of listed words");
        n -= ql_translation::wlencount[i];
        word += ql_translation::wlencount[i] * len;
    }
    word += n * len;
    for (unsigned i = 0; i < len; ++i) {
        // Recursion lets a word contain other words: its bytes from 128 to 234 are expanded in
        // turn.
        put_utf8(vstr, word[i]);
    }
}

} // namespace

uint16_t decompress_length(ql_rom_error_text_t compressed) {
    // The result is wider than the length byte because 255 + 1 needs 256.
    return (uint16_t)(compressed->data + 1);
}

char *decompress(ql_rom_error_text_t compressed, char *decompressed) {
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, compressed->data + 1, decompressed);
    bitstream_state_t st = {compressed->tail, 0x80};
    // The stored length ends the loop, as the stream has no end marker; length 0 reads no bits.
    while (vstr.len < (size_t)compressed->data) {
        unsigned table = ql_translation::class_map[classify(&vstr)];
        const uint8_t *row = ql_translation::lengths[table];
        // Canonical decoding: max_code is one past the last code of the
        // current length, searched the number of symbols of all lengths so far.
        unsigned code = 0, n = 0;
        unsigned max_code = row[0], searched = row[0];
        for (;;) {
            code = code * 2 + next_bit(&st);
            ++n;
            if (code < max_code) {
                break;
            }
            assert(n < MAX_CODE_LEN && "the build emits codes of at most 13 bits");
            max_code = max_code * 2 + row[n];
            searched += row[n];
        }
        // With row 1, 1, 2 and bits 110, code ends at 6, max_code at 8 and searched at 4, giving
        // index 4 + 6 - 8 = 2.
        unsigned symbol = ql_translation::values[ql_translation::values_offset[table] + searched + code - max_code];
        if (symbol == SYMBOL_QSTR) {
            unsigned q = 0;
            for (unsigned i = 0; i < QSTR_BITS; ++i) {
                q = q * 2 + next_bit(&st);
            }
            size_t len;
            const uint8_t *text = qstr_data(q, &len);
            // Copied directly, not through put_utf8, so its bytes are never taken for word
            // numbers.
            vstr_add_strn(&vstr, (const char *)text, len);
        } else {
            put_utf8(&vstr, symbol);
        }
    }
    vstr_null_terminated_str(&vstr);
    return decompressed;
}

void serial_write_compressed(ql_rom_error_text_t compressed) {
    ql_printf(&ql_sys_stdout_print, "%S", compressed);
}

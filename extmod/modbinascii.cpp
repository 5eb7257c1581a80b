// The binascii module: hexadecimal and Base64 text forms of bytes, and
// CRC-32 (through the checksum of lib/uzlib).
#include "lib/uzlib/uzlib.h"
#include "py/objdict.h"
#include "py/loopcheck.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"

// Converts bytes to and from hexadecimal and Base64 text and computes a CRC-32, then publishes
// these functions as a module through a constant globals table. The hex functions only forward to
// shared bytes routines, while the Base64 and CRC code works here directly on the argument's
// buffer. Apart from constant tables there is no shared state, so each call stands alone.
extern const ql_obj_module_t ql_module_binascii;

// A str is refused where bytes are meant; other objects must offer a
// readable buffer.
static void check_not_unicode(ql_obj_t arg) {
    if (ql_obj_get_type(arg) == &ql_type_str) {
        ql_raise_TypeError(QL_MSG(bytes_like_object_required));
    }
}

static ql_obj_t bytes_hex_as_bytes(size_t n_args, const ql_obj_t *args) {
    // The type argument makes this shared routine build its result as bytes.
    return ql_obj_bytes_hex(n_args, args, &ql_type_bytes);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_hex_as_bytes_obj, 1, 2, bytes_hex_as_bytes);

static ql_obj_t bytes_fromhex_bytes(ql_obj_t data) {
    return ql_obj_bytes_fromhex(QL_OBJ_FROM_PTR(&ql_type_bytes), data);
}
static QL_DEFINE_CONST_FUN_OBJ_1(bytes_fromhex_obj, bytes_fromhex_bytes);

// The 6-bit value of a Base64 character, or -1 outside the alphabet.
static int base64_value(uint8_t c) {
    // The three ranges follow one another: 'A' gives 0, 'b' gives 27 and '0' gives 52. The order
    // must stay the inverse of the alphabet string in mod_binascii_b2a_base64.
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Lenient decoding: characters outside the alphabet are skipped; a pad
// where a group may end stops decoding, and the rest is ignored.
static ql_obj_t mod_binascii_a2b_base64(ql_obj_t data) {
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(data, &bufinfo, QL_BUFFER_READ);
    const uint8_t *in = static_cast<const uint8_t *>(bufinfo.buf);
    vstr_t vstr;
    // Each character adds six bits, so the output never exceeds three quarters of the input
    // length; skipped characters only make it shorter.
    vstr_init(&vstr, (bufinfo.len * 3) / 4 + 1);
    uint32_t shift = 0;
    int nbits = 0;
    bool hadpad = false;
    bool stopped = false;
    for (size_t i = 0; i < bufinfo.len; i++) {
        if (in[i] == '=') {
            // After two characters of a group nbits is 4, after three it is 2. Three characters
            // therefore need one pad and two need a pair: in "QQ==" the first pad only sets hadpad
            // and the second stops the loop.
            if (nbits == 2 || (nbits == 4 && hadpad)) {
                nbits = 0;
                stopped = true;
                break;
            }
            hadpad = true;
            continue;
        }
        int value = base64_value(in[i]);
        if (value < 0) {
            continue;
        }
        // An alphabet character cancels an earlier pad, whereas skipped characters between two
        // pads do not.
        hadpad = false;
        shift = (shift << 6) | (uint32_t)value;
        nbits += 6;
        if (nbits >= 8) {
            nbits -= 8;
            // Older bits stay in shift above the new byte; the cast drops them. For "QQ", shift is
            // 1040 and nbits 4, giving 65, the letter 'A'.
            vstr_add_byte(&vstr, (uint8_t)(shift >> nbits));
        }
    }
    // Leftover bits without a closing pad are an error, so "QQ" raises; empty input gives empty
    // bytes.
    if (!stopped && nbits != 0) {
        ql_raise_ValueError(QL_MSG(incorrect_padding));
    }
    return ql_obj_new_bytes_from_vstr(&vstr);
}
static QL_DEFINE_CONST_FUN_OBJ_1(mod_binascii_a2b_base64_obj, mod_binascii_a2b_base64);

static ql_obj_t mod_binascii_b2a_base64(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_newline };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_newline, QL_ARG_BOOL, {.u_bool = true}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // Parsing starts after the data argument, which is read from pos_args[0] below.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    bool newline = args[ARG_newline].u_bool;
    check_not_unicode(pos_args[0]);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(pos_args[0], &bufinfo, QL_BUFFER_READ);

    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t n = bufinfo.len;
    vstr_t vstr;
    // The loop writes without bounds checks, so this length must match its output exactly: 4 input
    // bytes make 2 groups, 8 characters, plus 1 for the newline.
    vstr_init_len(&vstr, m_checked_size((n + 2) / 3, 4, newline ? 1 : 0));
    const uint8_t *in = static_cast<const uint8_t *>(bufinfo.buf);
    char *out = vstr.buf;
    for (size_t i = 0; i < n; i += 3) {
        // Missing bytes of the last group stay zero: the single byte 0x41 gives 0x410000, encoded
        // as "QQ==".
        uint32_t group = (uint32_t)in[i] << 16;
        if (i + 1 < n) {
            group |= (uint32_t)in[i + 1] << 8;
        }
        if (i + 2 < n) {
            group |= in[i + 2];
        }
        *out++ = alphabet[(group >> 18) & 0x3f];
        *out++ = alphabet[(group >> 12) & 0x3f];
        *out++ = i + 1 < n ? alphabet[(group >> 6) & 0x3f] : '=';
        *out++ = i + 2 < n ? alphabet[group & 0x3f] : '=';
    }
    if (newline) {
        *out = '\n';
    }
    return ql_obj_new_bytes_from_vstr(&vstr);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(mod_binascii_b2a_base64_obj, 1, mod_binascii_b2a_base64);

static ql_obj_t mod_binascii_crc32(size_t n_args, const ql_obj_t *args) {
    check_not_unicode(args[0]);
    // The start value is converted (which may run code that resizes the
    // data) before the data is taken.
    uint32_t crc = n_args > 1 ? (uint32_t)ql_obj_get_int_truncated(args[1]) : 0;
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(args[0], &bufinfo, QL_BUFFER_READ);
    const uint8_t *data = static_cast<const uint8_t *>(bufinfo.buf);
    // Inverting here and again on return lets one call's result be the next call's start value;
    // empty data returns the start value unchanged.
    crc ^= 0xffffffff;
    // The lambda captures crc by reference, so each piece continues from the one before.
    ql_loop_pieces(bufinfo.len, [&](size_t at, size_t n) { crc = uzlib_crc32(data + at, n, crc); });
    return ql_obj_new_int_from_uint(crc ^ 0xffffffff);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(mod_binascii_crc32_obj, 1, 2, mod_binascii_crc32);

static const ql_rom_map_elem_t ql_module_binascii_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_binascii)},
    {QL_ROM_QSTR(QL_QSTR_hexlify), QL_ROM_PTR(&bytes_hex_as_bytes_obj)},
    {QL_ROM_QSTR(QL_QSTR_unhexlify), QL_ROM_PTR(&bytes_fromhex_obj)},
    {QL_ROM_QSTR(QL_QSTR_a2b_base64), QL_ROM_PTR(&mod_binascii_a2b_base64_obj)},
    {QL_ROM_QSTR(QL_QSTR_b2a_base64), QL_ROM_PTR(&mod_binascii_b2a_base64_obj)},
    {QL_ROM_QSTR(QL_QSTR_crc32), QL_ROM_PTR(&mod_binascii_crc32_obj)},
};
static QL_DEFINE_CONST_DICT(ql_module_binascii_globals, ql_module_binascii_globals_table);

const ql_obj_module_t ql_module_binascii = {{&ql_type_module},
                                            const_cast<ql_obj_dict_t *>(&ql_module_binascii_globals)};
QL_REGISTER_MODULE(QL_QSTR_binascii, ql_module_binascii);

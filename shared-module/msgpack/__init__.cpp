// The MessagePack encoder and decoder.  Every field goes to or comes from
// the stream when it is produced or needed: one byte for a code, 2, 4 or 8
// for a number, a payload at once or in 256-byte pieces.
#include "shared-module/msgpack/__init__.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/msgpack/ExtType.h"

// Converts between objects and a byte stream, with one msgpack_stream_t per call carrying the
// stream, its transfer function and the error code. Packing descends from common_hal_msgpack_pack
// into pack, which picks a form by type and calls itself for elements, keys and values. Unpacking
// mirrors this: unpack reads one code byte, and that byte decides how much more is read and which
// helper builds the object. Sizes go out ahead of their contents, so they must be known before the
// contents are written. Errors leave as exceptions, and bytes already transferred are not taken
// back.
struct msgpack_stream_t {
    ql_obj_t stream_obj;
    ql_stream_read_fun_t read;
    ql_stream_write_fun_t write;
    // Starts at 0 and is filled in by the stream function; a nonzero value is raised as OSError
    // right after the call.
    int errcode;
};

// --- stream transfers ------------------------------------------------------------

// Writes all of buf: a short write is continued until the stream has taken
// everything, so no field is dropped; a write that takes nothing is EOFError.
static void write(msgpack_stream_t *s, const void *buf, size_t size) {
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    while (size > 0) {
        ql_uint_t n = s->write(s->stream_obj, p, size, &s->errcode);
        if (s->errcode != 0) {
            ql_raise_OSError(s->errcode);
        }
        if (n == 0) {
            ql_raise_msg(&ql_type_EOFError, QL_NO_MSG);
        }
        // Keeps the subtraction below from wrapping if the stream reports more than it was
        // offered.
        if (n > size) {
            n = size;
        }
        p += n;
        size -= n;
    }
}

// One read for the whole size: the end of the stream is EOFError, fewer
// bytes than asked a short read.
static void read(msgpack_stream_t *s, void *buf, size_t size) {
    // An empty payload must return here: a read of nothing yields 0 bytes, which would be taken
    // for the end of the stream.
    if (size == 0) {
        return;
    }
    ql_uint_t n = s->read(s->stream_obj, buf, size, &s->errcode);
    if (s->errcode != 0) {
        ql_raise_OSError(s->errcode);
    }
    if (n == 0) {
        ql_raise_msg(&ql_type_EOFError, QL_NO_MSG);
    }
    if (n < size) {
        ql_raise_ValueError(QL_MSG(short_read));
    }
}

static void write1(msgpack_stream_t *s, uint8_t obj) {
    write(s, &obj, 1);
}

// n big-endian bytes of value.
static void write_be(msgpack_stream_t *s, uint32_t value, size_t n) {
    uint8_t buf[4];
    for (size_t i = 0; i < n; i++) {
        buf[i] = (uint8_t)(value >> (8 * (n - 1 - i)));
    }
    write(s, buf, n);
}

static void write4(msgpack_stream_t *s, uint32_t num) {
    write_be(s, num, 4);
}

// code and a 1-byte size, code + 1 and 2 bytes, or code + 2 and 4 bytes.
static void write_size(msgpack_stream_t *s, uint8_t code, size_t size) {
    // The casts test whether the size survives in 8 or 16 bits. A string of 300 bytes with code
    // 0xd9 fails the first test and is written as 0xda, 0x01, 0x2c.
    if ((uint8_t)size == size) {
        write1(s, code);
        write1(s, (uint8_t)size);
    } else if ((uint16_t)size == size) {
        write1(s, code + 1);
        write_be(s, (uint32_t)size, 2);
    } else {
        write1(s, code + 2);
        write4(s, (uint32_t)size);
    }
}

// Reads n bytes, at most 8, most significant first. The result is unsigned; callers that expect a
// signed number cast it to the matching width.
static uint64_t read_be(msgpack_stream_t *s, size_t n) {
    uint8_t buf[8];
    read(s, buf, n);
    uint64_t value = 0;
    for (size_t i = 0; i < n; i++) {
        value = value << 8 | buf[i];
    }
    return value;
}

static uint8_t read1(msgpack_stream_t *s) {
    return (uint8_t)read_be(s, 1);
}
static uint16_t read2(msgpack_stream_t *s) {
    return (uint16_t)read_be(s, 2);
}
static uint32_t read4(msgpack_stream_t *s) {
    return (uint32_t)read_be(s, 4);
}
static uint64_t read8(msgpack_stream_t *s) {
    return read_be(s, 8);
}

// A length of 1, 2 or 4 bytes for k = 0, 1, 2.
static size_t read_size(msgpack_stream_t *s, uint8_t k) {
    switch (k) {
        case 0:
            return read1(s);
        case 1:
            return read2(s);
        default:
            return read4(s);
    }
}

// --- packing -----------------------------------------------------------------------

static void pack_array(msgpack_stream_t *s, size_t len) {
    // Up to 15 elements the length sits in the code byte itself. Arrays have no form with a 1-byte
    // length, which is why write_size does not fit here.
    if (len <= 15) {
        write1(s, 0x90 | (uint8_t)len);
    } else if (len <= 0xffff) {
        write1(s, 0xdc);
        write_be(s, (uint32_t)len, 2);
    } else {
        write1(s, 0xdd);
        write4(s, (uint32_t)len);
    }
}

// Writes an int in its shortest form; false when it does not fit 64 bits
// (below -2^63 or above 2^64-1).
static bool pack_int(msgpack_stream_t *s, ql_obj_t obj) {
    // Rejects by magnitude first, since the fixed buffer below holds just 64 bits. Negative
    // numbers below -2^63 can still have 64 bits and are caught by the sign test further down.
    if (!ql_obj_is_small_int(obj) && QL_OBJ_SMALL_INT_VALUE(ql_obj_int_bit_length_impl(obj)) > 64) {
        return false;
    }
    uint8_t buf[8];
    ql_obj_int_to_bytes(obj, sizeof(buf), buf, true, true, false);
    bool negative = ql_obj_is_small_int(obj) ? QL_OBJ_SMALL_INT_VALUE(obj) < 0 : ql_obj_int_sign(obj) < 0;
    // The byte that merely repeats the sign at the front of the number and can be left out.
    uint8_t fill = negative ? 0xff : 0x00;
    // In 64-bit two's complement a negative number has its top bit set. For -2^63 - 1 the first
    // byte is 0x7f, so the number does not fit.
    if (negative && !(buf[0] & 0x80)) {
        return false;
    }
    int i = 0;
    // Stops at the last byte even if it is a fill byte too, so that 0 and -1 keep a width of 1.
    while (i < 7 && buf[i] == fill) {
        i++;
    }
    // Without the extra byte the number would decode as positive: -200 ends in 0xff, 0x38, and
    // 0x38 alone is 56. The sign test above ensures that i is at least 1 here.
    if (negative && !(buf[i] & 0x80)) {
        i--; // one fill byte is needed as the sign
    }
    int width = 8 - i;
    uint8_t last = buf[7];
    // Values from 0 to 127 and from -32 to -1 are their own code byte. -33 is 0xdf, just outside,
    // and takes the code 0xd0 in front.
    if (width == 1 && (negative ? last > 0xdf : last < 0x80)) {
        write1(s, last);
        return true;
    }
    uint8_t code = negative ? 0xd0 : 0xcc;
    int size = 1;
    // Widths exist only as 1, 2, 4 and 8, with consecutive codes. 70000 needs 3 bytes, so size
    // goes from 1 to 2 to 4 and code from 0xcc to 0xce.
    while (size < width) {
        size *= 2;
        code++;
    }
    write1(s, code);
    // Counted from the end of buf, so a width that was rounded up takes in the fill bytes before
    // the number: 70000 goes out as 00 01 11 70.
    write(s, buf + 8 - size, size);
    return true;
}

// Decides by the name of the type, so an object of another type is refused even if it could be
// called.
static bool is_function(ql_obj_t obj) {
    qstr name = ql_obj_get_type(obj)->name;
    return name == QL_QSTR_function || name == QL_QSTR_bound_method;
}

static void pack(ql_obj_t obj, msgpack_stream_t *s, ql_obj_t default_handler) {
    // Containers recurse once per nesting level, and a list that contains itself would never end,
    // so the stack is checked on each entry.
    ql_cstack_check();
    bool is_int = ql_obj_is_small_int(obj) || ql_obj_is_type(obj, &ql_type_int);
    // An int beyond 64 bits has written nothing yet. It falls through the type tests below and can
    // still reach the default handler.
    if (is_int && pack_int(s, obj)) {
        return;
    }
    if (ql_obj_is_exact_str(obj)) {
        size_t len;
        const char *data = ql_obj_str_get_data(obj, &len);
        // The length is in bytes, not characters, and up to 31 it fits in the low five bits of the
        // code.
        if (len <= 31) {
            write1(s, 0xa0 | (uint8_t)len);
        } else {
            write_size(s, 0xd9, len);
        }
        write(s, data, len);
    } else if (ql_obj_is_type(obj, &mod_msgpack_exttype_type)) {
        mod_msgpack_extype_obj_t *ext = static_cast<mod_msgpack_extype_obj_t *>(QL_OBJ_TO_PTR(obj));
        ql_buffer_info_t bufinfo;
        ql_get_buffer_raise(ext->data, &bufinfo, QL_BUFFER_READ);
        size_t len = bufinfo.len;
        // The position in this table is the distance from code 0xd4: a payload of 8 bytes is at
        // index 3 and gets 0xd7.
        static const uint8_t fixext_sizes[] = {1, 2, 4, 8, 16};
        // memchr compares single bytes, so without the limit a length of 260 would match the entry
        // 4. An empty payload is not in the table and takes the sized form.
        const void *fixext = len <= 16 ? memchr(fixext_sizes, (int)len, sizeof(fixext_sizes)) : nullptr;
        if (fixext != nullptr) {
            write1(s, 0xd4 + (uint8_t)(static_cast<const uint8_t *>(fixext) - fixext_sizes));
        } else {
            write_size(s, 0xc7, len);
        }
        // The type code follows the size and precedes the payload; unpack_ext reads them in the
        // same order.
        write1(s, (uint8_t)ext->code);
        write(s, bufinfo.buf, len);
    } else if (ql_obj_is_type(obj, &ql_type_tuple) || ql_obj_is_type(obj, &ql_type_list)) {
        ql_obj_items_t items = ql_obj_get_items(obj);
        size_t len = items.size();
        // The count goes out before the elements, so the loop has to deliver exactly len of them.
        pack_array(s, len);
        for (size_t i = 0; i < len; i++) {
            pack(items[i], s, default_handler);
        }
    } else if (ql_obj_is_type(obj, &ql_type_dict)) {
        ql_map_t *map = &static_cast<ql_obj_dict_t *>(QL_OBJ_TO_PTR(obj))->map;
        size_t len = map->used;
        // Like arrays, maps have a short form up to 15 and then go straight to a 2-byte length.
        // The number counts pairs, not objects.
        if (len <= 15) {
            write1(s, 0x80 | (uint8_t)len);
        } else if (len <= 0xffff) {
            write1(s, 0xde);
            write_be(s, (uint32_t)len, 2);
        } else {
            write1(s, 0xdf);
            write4(s, (uint32_t)len);
        }
        // The default hook may change the dict under the walk: every pair
        // is read before its key is packed, and a dict whose size is no
        // longer the count written ahead of its pairs is a RuntimeError, as
        // a list that shrank is, never a stream that decodes to other data.
        size_t written = 0;
        // The table has unused slots between the pairs, so the walk runs over alloc and counts the
        // filled ones separately.
        for (size_t i = 0; i < map->alloc && written < len; i++) {
            if (ql_map_slot_is_filled(map, i)) {
                ql_obj_t key = map->table[i].key;
                ql_obj_t value = map->table[i].value;
                pack(key, s, default_handler);
                pack(value, s, default_handler);
                written++;
                if (map->used != len) {
                    break;
                }
            }
        }
        if (written != len || map->used != len) {
            ql_raise_msg(&ql_type_RuntimeError, QL_MSG(dict_changed_size_while_read));
        }
    } else if (ql_obj_is_float(obj)) {
        ql_float_t f = ql_obj_float_get(obj);
        uint32_t bits;
        // Copies the bit pattern without converting the value; this relies on ql_float_t being a
        // 32-bit float. 1.0 goes out as ca 3f 80 00 00.
        memcpy(&bits, &f, sizeof(bits));
        write1(s, 0xca);
        write4(s, bits);
    } else if (obj == ql_const_none) {
        write1(s, 0xc0);
    } else if (obj == ql_const_false) {
        write1(s, 0xc2);
    } else if (obj == ql_const_true) {
        write1(s, 0xc3);
    } else {
        ql_buffer_info_t bufinfo;
        // Other objects that expose a buffer are written as binary data. There is no short form,
        // so an empty one still takes two bytes, c4 00.
        if (ql_get_buffer(obj, &bufinfo, QL_BUFFER_READ)) {
            write_size(s, 0xc4, bufinfo.len);
            write(s, bufinfo.buf, bufinfo.len);
        } else if (default_handler != ql_const_none) {
            // The handler's result is packed with no handler, including everything nested in it.
            // This keeps a handler that returns its own argument from being called forever; such a
            // result ends in the ValueError below.
            pack(ql_call_function_1(default_handler, obj), s, ql_const_none);
        } else {
            ql_raise_ValueError(QL_MSG(no_default_packer));
        }
    }
}

// --- unpacking ---------------------------------------------------------------------

static ql_obj_t unpack(msgpack_stream_t *s, ql_obj_t ext_hook, bool use_list);

static ql_obj_t unpack_array_elements(msgpack_stream_t *s, size_t size, ql_obj_t ext_hook, bool use_list) {
    // The count comes from the stream and may be as high as 2^32 - 1, so it is limited before any
    // memory is requested for it.
    if (size >= ((size_t)1 << 30)) {
        ql_raise_msg_varg(&ql_type_ValueError, QL_MSG(arg_too_long), (qstr)QL_QSTR_array);
    }
    if (use_list) {
        ql_obj_t list = ql_obj_new_list(size, nullptr);
        ql_obj_list_t *l = static_cast<ql_obj_list_t *>(QL_OBJ_TO_PTR(list));
        for (size_t i = 0; i < size; i++) {
            // The elements are decoded straight into their slots, in stream order. use_list is
            // passed down, so nested arrays get the same type as the outer one.
            l->items[i] = unpack(s, ext_hook, use_list);
        }
        return list;
    }
    ql_obj_t tuple = ql_obj_new_tuple(size, nullptr);
    ql_obj_tuple_t *t = static_cast<ql_obj_tuple_t *>(QL_OBJ_TO_PTR(tuple));
    for (size_t i = 0; i < size; i++) {
        t->items[i] = unpack(s, ext_hook, use_list);
    }
    return tuple;
}

static ql_obj_t unpack_map(msgpack_stream_t *s, size_t size, ql_obj_t ext_hook, bool use_list) {
    // Each pair holds two objects, so the limit is half that of an array.
    if (size > ((size_t)1 << 29) - 1) {
        ql_raise_msg_varg(&ql_type_ValueError, QL_MSG(arg_too_long), (qstr)QL_QSTR_map);
    }
    ql_obj_t dict = ql_obj_new_dict(size);
    for (size_t i = 0; i < size; i++) {
        // Key and value are read in separate statements because C++ does not fix the order in
        // which function arguments are evaluated, and the key comes first in the stream.
        ql_obj_t key = unpack(s, ext_hook, use_list);
        ql_obj_t value = unpack(s, ext_hook, use_list);
        ql_obj_dict_store(dict, key, value);
    }
    return dict;
}

static ql_obj_t unpack_bytes(msgpack_stream_t *s, size_t size) {
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    // A payload of 600 bytes is read as 256, 256 and 88. Each piece must arrive whole, or read
    // raises. A size of 0 skips the loop and gives an empty object.
    for (size_t done = 0; done < size;) {
        size_t n = size - done < 256 ? size - done : 256;
        read(s, vstr.buf + done, n);
        done += n;
    }
    return ql_obj_new_bytes_from_vstr(&vstr);
}

static ql_obj_t unpack_ext(msgpack_stream_t *s, size_t size, ql_obj_t ext_hook) {
    // The caller has already consumed the size, so the type code is the next byte. It is signed
    // and ranges from -128 to 127.
    int8_t code = (int8_t)read1(s);
    ql_obj_t data = unpack_bytes(s, size);
    if (ext_hook != ql_const_none) {
        // The hook's result takes the place of the extension object in the decoded data, whatever
        // it is.
        return ql_call_function_2(ext_hook, QL_OBJ_NEW_SMALL_INT(code), data);
    }
    mod_msgpack_extype_obj_t *o = ql_obj_malloc<mod_msgpack_extype_obj_t>(&mod_msgpack_exttype_type);
    o->code = code;
    o->data = data;
    return QL_OBJ_FROM_PTR(o);
}

static ql_obj_t unpack_str(msgpack_stream_t *s, size_t size) {
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    // Unlike unpack_bytes this asks for the whole string in one read, so a stream that delivers it
    // in parts causes a short read error.
    read(s, vstr.buf, size);
    return ql_obj_new_str_from_vstr(&vstr);
}

// Decodes exactly one object with everything nested in it. The tests before the switch take the
// codes that carry a value or length in their own bits, leaving 0xc0 to 0xdf for the switch.
static ql_obj_t unpack(msgpack_stream_t *s, ql_obj_t ext_hook, bool use_list) {
    // The nesting depth is dictated by the stream, so the stack is checked on each level.
    ql_cstack_check();
    uint8_t code = read1(s);
    if (code <= 0x7f) {
        return QL_OBJ_NEW_SMALL_INT(code);
    }
    if (code >= 0xe0) {
        // The cast restores the sign: 0xff is -1 and 0xe0 is -32.
        return QL_OBJ_NEW_SMALL_INT((int8_t)code);
    }
    if ((code & 0xe0) == 0xa0) {
        size_t len = code & 0x1f;
        // Five length bits allow at most 31 bytes, so the buffer cannot overflow and no allocation
        // is needed for the read.
        char buf[31];
        read(s, buf, len);
        return ql_obj_new_str(buf, len);
    }
    if ((code & 0xf0) == 0x90) {
        return unpack_array_elements(s, code & 0x0f, ext_hook, use_list);
    }
    if ((code & 0xf0) == 0x80) {
        return unpack_map(s, code & 0x0f, ext_hook, use_list);
    }
    switch (code) {
        case 0xc0:
            return ql_const_none;
        case 0xc2:
            return ql_const_false;
        case 0xc3:
            return ql_const_true;
        case 0xc4:
        case 0xc5:
        case 0xc6:
            // The distance from the first code of the group selects a length of 1, 2 or 4 bytes:
            // 0xc5 gives k = 1 and so 2 bytes.
            return unpack_bytes(s, read_size(s, code - 0xc4));
        case 0xc7:
        case 0xc8:
        case 0xc9:
            return unpack_ext(s, read_size(s, code - 0xc7), ext_hook);
        case 0xca: {
            uint32_t bits = read4(s);
            float f;
            memcpy(&f, &bits, sizeof(f));
            return ql_obj_new_float(f);
        }
        case 0xcb: {
            uint64_t bits = read8(s);
            double d;
            memcpy(&d, &bits, sizeof(d));
            // 64-bit floats are accepted although pack does not write them; precision is lost if
            // ql_float_t is narrower.
            return ql_obj_new_float((ql_float_t)d);
        }
        case 0xcc:
            return QL_OBJ_NEW_SMALL_INT(read1(s));
        case 0xcd:
            return QL_OBJ_NEW_SMALL_INT(read2(s));
        case 0xce:
            // 32 bits may exceed the range of a small int, so from here on the general
            // constructors are used; the 8-bit and 16-bit cases need no such care.
            return ql_obj_new_int_from_uint(read4(s));
        case 0xcf:
            return ql_obj_new_int_from_ull(read8(s));
        case 0xd0:
            // The narrow cast must come before the widening: the byte 0xdf becomes -33, whereas
            // uncast it would be 223.
            return QL_OBJ_NEW_SMALL_INT((int8_t)read1(s));
        case 0xd1:
            return QL_OBJ_NEW_SMALL_INT((int16_t)read2(s));
        case 0xd2:
            return ql_obj_new_int((int32_t)read4(s));
        case 0xd3:
            return ql_obj_new_int_from_ll((int64_t)read8(s));
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        case 0xd8:
            // Inverts the fixext_sizes table of pack: 0xd7 - 0xd4 = 3, and 1 << 3 = 8 bytes.
            return unpack_ext(s, (size_t)1 << (code - 0xd4), ext_hook);
        case 0xd9:
        case 0xda:
        case 0xdb:
            return unpack_str(s, read_size(s, code - 0xd9));
        case 0xdc:
        case 0xdd:
            // The + 1 skips the 1-byte length, which arrays and maps do not have: 0xdc must read 2
            // bytes and 0xdd must read 4.
            return unpack_array_elements(s, read_size(s, code - 0xdc + 1), ext_hook, use_list);
        case 0xde:
        case 0xdf:
            return unpack_map(s, read_size(s, code - 0xde + 1), ext_hook, use_list);
        // 0xc1 is the one code that ends up here.
        default:
            ql_raise_ValueError(QL_MSG(invalid_format));
    }
}

// --- entry points --------------------------------------------------------------------

void common_hal_msgpack_pack(ql_obj_t obj, ql_obj_t stream_obj, ql_obj_t default_handler) {
    // Checked before the first byte is written, so a wrong handler leaves the stream untouched.
    if (default_handler != ql_const_none && !is_function(default_handler)) {
        ql_raise_ValueError(QL_MSG(default_is_not_a_function));
    }
    // Only the write function is looked up; read stays null because nothing on the packing path
    // uses it.
    msgpack_stream_t s = {stream_obj, nullptr, ql_get_stream_raise(stream_obj, QL_STREAM_OP_WRITE)->write, 0};
    pack(obj, &s, default_handler);
}

ql_obj_t common_hal_msgpack_unpack(ql_obj_t stream_obj, ql_obj_t ext_hook, bool use_list) {
    if (ext_hook != ql_const_none && !is_function(ext_hook)) {
        ql_raise_ValueError(QL_MSG(ext_hook_is_not_a_function));
    }
    msgpack_stream_t s = {stream_obj, ql_get_stream_raise(stream_obj, QL_STREAM_OP_READ)->read, nullptr, 0};
    // Returns after one object and leaves the following bytes in the stream, so repeated calls can
    // decode a sequence of objects.
    return unpack(&s, ext_hook, use_list);
}

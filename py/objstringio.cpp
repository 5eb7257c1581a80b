// io.StringIO and io.BytesIO: one implementation of the stream protocol over
// a growable buffer; the two types differ only in their stream record (text
// or bytes) and in what getvalue answers.
#include "py/objstringio.h"

#include <cstring>

#include "py/moderrno.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"

// The native stream of obj, which may be an instance of a Python subclass.
static ql_obj_stringio_t *native_stream(ql_obj_t obj) {
    ql_obj_t native = ql_obj_cast_to_native_base(obj, QL_OBJ_FROM_PTR(&ql_type_stringio));
    if (native == QL_OBJ_NULL) {
        native = ql_obj_cast_to_native_base(obj, QL_OBJ_FROM_PTR(&ql_type_bytesio));
    }
    assert(native != QL_OBJ_NULL && "not an in-memory stream");
    return ql_obj_to_ptr<ql_obj_stringio_t>(native);
}

// The stream's buffer; ValueError once the stream is closed, so nothing
// ever reads a freed buffer.
static vstr_t *open_buffer(ql_obj_stringio_t *o) {
    if (o->vstr == nullptr) {
        ql_raise_ValueError(QL_MSG(io_operation_on_closed_file));
    }
    return o->vstr;
}

static ql_uint_t stringio_read(ql_obj_t obj, void *buf, ql_uint_t size, int *errcode) {
    (void)errcode;
    ql_obj_stringio_t *o = native_stream(obj);
    vstr_t *vstr = open_buffer(o);
    if (o->pos >= vstr->len) {
        return 0;
    }
    size_t remaining = vstr->len - o->pos;
    if (size > remaining) {
        size = (ql_uint_t)remaining;
    }
    memcpy(buf, vstr->buf + o->pos, size);
    o->pos += size;
    return size;
}

// Gives a stream that shares a str or bytes object's text a copy of its own.
static void copy_on_write(ql_obj_stringio_t *o, vstr_t *vstr) {
    size_t len = vstr->len;
    size_t alloc = len != 0 ? len : 1;
    char *own = static_cast<char *>(m_malloc_without_collect(alloc));
    memcpy(own, vstr->buf, len);
    vstr->buf = own;
    vstr->alloc = alloc;
    vstr->fixed_buf = false;
    o->ref_obj = QL_OBJ_NULL;
}

static ql_uint_t stringio_write(ql_obj_t obj, const void *buf, ql_uint_t size, int *errcode) {
    ql_obj_stringio_t *o = native_stream(obj);
    vstr_t *vstr = open_buffer(o);
    if (size == 0) {
        return 0;
    }
    if (vstr->fixed_buf) {
        copy_on_write(o, vstr);
    }
    ql_uint_t new_pos = o->pos + size;
    if (new_pos < size) {
        *errcode = QL_EFBIG;
        return QL_STREAM_ERROR;
    }
    size_t old_len = vstr->len;
    if (new_pos > vstr->alloc) {
        vstr->len = vstr->alloc;
        vstr_add_len(vstr, new_pos - vstr->alloc);
    }
    // A write after a seek past the end leaves zero bytes in the gap.
    if (o->pos > old_len) {
        memset(vstr->buf + old_len, 0, o->pos - old_len);
    }
    memcpy(vstr->buf + o->pos, buf, size);
    o->pos = new_pos;
    if (new_pos > vstr->len) {
        vstr->len = new_pos;
    }
    return size;
}

// Seek relative to the start (whence 0 and any unknown value), the current
// position (1) or the end (2), in unsigned machine arithmetic: a relative
// seek to before the start lands on 0, a position past the machine word is
// EINVAL.  Seeking past the end only moves the position.
static ql_uint_t stringio_seek(ql_obj_stringio_t *o, vstr_t *vstr, ql_stream_seek_t *seek, int *errcode) {
    ql_uint_t ref = 0;
    if (seek->whence == 1) {
        ref = o->pos;
    } else if (seek->whence == 2) {
        ref = (ql_uint_t)vstr->len;
    }
    ql_uint_t new_pos = ref + (ql_uint_t)seek->offset;
    if (seek->whence != 0 && seek->offset < 0) {
        if (new_pos > ref) {
            new_pos = 0;
        }
    } else if (new_pos < ref) {
        *errcode = QL_EINVAL;
        return QL_STREAM_ERROR;
    }
    o->pos = new_pos;
    seek->offset = (ql_off_t)new_pos;
    return 0;
}

static ql_uint_t stringio_ioctl(ql_obj_t obj, ql_uint_t request, uintptr_t arg, int *errcode) {
    ql_obj_stringio_t *o = native_stream(obj);
    if (request == QL_STREAM_CLOSE) {
        // Closing twice is harmless.
        vstr_free(o->vstr);
        o->vstr = nullptr;
        o->ref_obj = QL_OBJ_NULL;
        return 0;
    }
    vstr_t *vstr = open_buffer(o);
    switch (request) {
        case QL_STREAM_SEEK:
            return stringio_seek(o, vstr, reinterpret_cast<ql_stream_seek_t *>(arg), errcode);
        case QL_STREAM_FLUSH:
            return 0;
        default:
            *errcode = QL_EINVAL;
            return QL_STREAM_ERROR;
    }
}

static void stringio_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    (void)kind;
    ql_obj_stringio_t *o = native_stream(self_in);
    ql_printf(print, "<io.%q 0x%x>", (qstr)o->base.type->name, (unsigned)QL_OBJ_FROM_PTR(o));
}

// getvalue(): the whole content; the position is not used.
static ql_obj_t stringio_getvalue(ql_obj_t self_in) {
    ql_obj_stringio_t *o = native_stream(self_in);
    vstr_t *vstr = open_buffer(o);
    const ql_obj_type_t *type = o->base.type == &ql_type_stringio ? &ql_type_str : &ql_type_bytes;
    return ql_obj_new_str_of_type(type, reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len);
}
static QL_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

// StringIO(), StringIO(capacity), StringIO(initial): a str or bytes initial
// value is shared, any other buffer copied.  Either type takes either kind
// of initial value; keyword arguments are ignored.
static ql_obj_t stringio_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)n_kw;
    ql_obj_stringio_t *o = ql_obj_malloc<ql_obj_stringio_t>(type);
    ql_obj_t self = QL_OBJ_FROM_PTR(o);
    if (n_args == 0) {
        o->vstr = vstr_new(16);
        return self;
    }
    ql_obj_t initial = args[0];
    if (ql_obj_is_small_int(initial) || ql_obj_is_type(initial, &ql_type_int)) {
        // A negative capacity reads as a huge one and fails as out of memory.
        o->vstr = vstr_new((ql_uint_t)ql_obj_get_int_truncated(initial));
        return self;
    }
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(initial, &bufinfo, QL_BUFFER_READ);
    if (ql_obj_is_str_or_bytes(initial)) {
        vstr_t *shared = m_new<vstr_t>(1);
        vstr_init_fixed_buf(shared, bufinfo.len, static_cast<char *>(bufinfo.buf));
        shared->len = bufinfo.len;
        o->vstr = shared;
        o->ref_obj = initial;
        return self;
    }
    o->vstr = vstr_new(bufinfo.len);
    int error;
    stringio_write(self, bufinfo.buf, (ql_uint_t)bufinfo.len, &error);
    o->pos = 0;
    return self;
}

static const ql_rom_map_elem_t stringio_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_read), QL_ROM_PTR(&ql_stream_read_obj)},
    {QL_ROM_QSTR(QL_QSTR_readinto), QL_ROM_PTR(&ql_stream_readinto_obj)},
    {QL_ROM_QSTR(QL_QSTR_readline), QL_ROM_PTR(&ql_stream_unbuffered_readline_obj)},
    {QL_ROM_QSTR(QL_QSTR_write), QL_ROM_PTR(&ql_stream_write_obj)},
    {QL_ROM_QSTR(QL_QSTR_seek), QL_ROM_PTR(&ql_stream_seek_obj)},
    {QL_ROM_QSTR(QL_QSTR_tell), QL_ROM_PTR(&ql_stream_tell_obj)},
    {QL_ROM_QSTR(QL_QSTR_flush), QL_ROM_PTR(&ql_stream_flush_obj)},
    {QL_ROM_QSTR(QL_QSTR_close), QL_ROM_PTR(&ql_stream_close_obj)},
    {QL_ROM_QSTR(QL_QSTR_getvalue), QL_ROM_PTR(&stringio_getvalue_obj)},
    {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&ql_identity_obj)},
    {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&ql_stream___exit___obj)},
};
static QL_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_dict_table);

static const ql_stream_p_t stringio_stream_p = {
    .name = QL_QSTRnull, .read = stringio_read, .write = stringio_write, .ioctl = stringio_ioctl, .is_text = 1};
static const ql_stream_p_t bytesio_stream_p = {
    .name = QL_QSTRnull, .read = stringio_read, .write = stringio_write, .ioctl = stringio_ioctl, .is_text = 0};

QL_DEFINE_CONST_OBJ_TYPE(ql_type_stringio, QL_QSTR_StringIO, QL_TYPE_FLAG_ITER_LINES,
    make_new, stringio_make_new, print, stringio_print, protocol, &stringio_stream_p,
    locals_dict, &stringio_locals_dict);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_bytesio, QL_QSTR_BytesIO, QL_TYPE_FLAG_ITER_LINES,
    make_new, stringio_make_new, print, stringio_print, protocol, &bytesio_stream_p,
    locals_dict, &stringio_locals_dict);

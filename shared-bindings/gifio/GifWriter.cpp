// gifio.GifWriter(file, width, height, colorspace, loop=True, dither=False):
// a file name (opened "wb") or a writable byte stream, the frame size and the
// colour space of the frames that add_frame takes.
#include "shared-bindings/gifio/GifWriter.h"

#include <cerrno>

#include "py/argcheck.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/port.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/displayio/Colorspace.h"
#include "shared-bindings/util/kit.h"

// Gives Python the GIF writer: the constructor settles who owns the output stream and guards the
// header write, add_frame checks the delay and passes on the frame's buffer, and deinit goes to
// the shared implementation. add_frame fetches its record through live_writer, so the deinit check
// comes before its arguments are parsed. The record's file field ties the parts together: the
// constructor clears it on failure, and the ioctl asks the stream behind it on behalf of the
// collector.
static ql_obj_t gifio_gifwriter_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                         const ql_obj_t *all_args) {
    enum { ARG_file, ARG_width, ARG_height, ARG_colorspace, ARG_loop, ARG_dither };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_file, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_width, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_height, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_colorspace, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_loop, QL_ARG_BOOL, {.u_bool = true}},
        {QL_QSTR_dither, QL_ARG_BOOL, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Converted before the file is opened, so an error here leaves nothing to close.
    auto colorspace = (displayio_colorspace_t)bk_enum_value(&displayio_colorspace_type, args[ARG_colorspace].u_obj,
                                                            QL_QSTR_colorspace);
    ql_obj_t file = args[ARG_file].u_obj;
    // Only an exact str counts as a file name; another object is taken as a stream that is already
    // open and belongs to the caller.
    bool own_file = ql_obj_is_exact_str(file);
    if (own_file) {
        file = ql_call_function_2(QL_OBJ_FROM_PTR(ql_port_open_obj), file, QL_OBJ_NEW_QSTR(QL_QSTR_wb));
    }
    auto self = ql_obj_malloc_with_finaliser<gifio_gifwriter_t>(&gifio_gifwriter_type);
    // Construction can raise after the file was opened, so it runs under a handler whose else
    // branch cleans up and then raises the same exception again.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        shared_module_gifio_gifwriter_construct(self, file, args[ARG_width].u_int, args[ARG_height].u_int, colorspace,
                                                args[ARG_loop].u_bool, args[ARG_dither].u_bool, own_file);
        nlr_pop();
    } else {
        // A refused writer leaves no file open behind it, and its finaliser
        // has nothing left to do.
        self->file = QL_OBJ_NULL;
        // A stream passed in by the caller stays open even when the writer is refused.
        if (own_file) {
            ql_stream_close(file);
        }
        nlr_jump(nlr.ret_val);
    }
    return QL_OBJ_FROM_PTR(self);
}

static gifio_gifwriter_t *live_writer(ql_obj_t self_in) {
    return bk_checked_self(self_in, shared_module_gifio_gifwriter_deinited);
}

// add_frame(bitmap, delay=0.1): delay in seconds, 0 to 655, kept in
// hundredths.
static ql_obj_t gifio_gifwriter_add_frame(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_bitmap, ARG_delay };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_delay, QL_ARG_OBJ, {.u_rom_obj = QL_OBJ_NULL}},
    };
    gifio_gifwriter_t *self = live_writer(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // Self is pos_args[0], so parsing starts one past it with one argument fewer.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    float delay = 0.1f;
    // QL_OBJ_NULL marks an omitted delay, so an explicit None does not select the default but goes
    // to the float check.
    if (args[ARG_delay].u_obj != QL_OBJ_NULL) {
        delay = (float)ql_arg_validate_type_float(args[ARG_delay].u_obj, QL_QSTR_delay);
    }
    // Written as a negation so that NaN, which fails every ordered comparison, is refused here as
    // well.
    if (!(delay >= 0)) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_at_least), QL_QSTR_delay, 0);
    }
    // The hundredths have to fit 16 unsigned bits: 655 seconds gives 65500, below the limit of
    // 65535, while 656 would give 65600.
    if (delay > 655) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_at_most), QL_QSTR_delay, 655);
    }
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(args[ARG_bitmap].u_obj, &bufinfo, QL_BUFFER_READ);
    // The product is truncated, not rounded, so 0.005 seconds becomes 0. The step through uint16_t
    // keeps the bit pattern of large delays: 400 seconds is 40000, which arrives in the int16_t as
    // -25536 and means 40000 only when read as unsigned.
    shared_module_gifio_gifwriter_add_frame(self, &bufinfo, (int16_t)(uint16_t)(int)(delay * 100.0f));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(gifio_gifwriter_add_frame_obj, 1, gifio_gifwriter_add_frame);

static BK_DEFINE_DEINIT_OBJ(gifio_gifwriter_deinit_obj, shared_module_gifio_gifwriter_deinit);

static const ql_rom_map_elem_t gifio_gifwriter_locals_table[] = {
    BK_DEINIT_ROWS(gifio_gifwriter_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_GifWriter)},
    {QL_ROM_QSTR(QL_QSTR_add_frame), QL_ROM_PTR(&gifio_gifwriter_add_frame_obj)},
};
static QL_DEFINE_CONST_DICT(gifio_gifwriter_locals_dict, gifio_gifwriter_locals_table);

// The writer is a stream to the collector only: its finaliser writes the
// trailer into the file, which may lie on a block device written in Python
// or on a volume another call is inside.
static ql_uint_t gifio_gifwriter_ioctl(ql_obj_t self_in, ql_uint_t request, uintptr_t arg, int *errcode) {
    // Uses bk_self and not live_writer, because a deinitialised writer still has to give an answer
    // here.
    gifio_gifwriter_t *self = bk_self<gifio_gifwriter_t>(self_in);
    switch (request) {
        case QL_STREAM_WRITES_THROUGH_PYTHON:
            // The deinit test comes first, so the underlying stream is asked only while the writer
            // is live; afterwards the answer is 0.
            return !shared_module_gifio_gifwriter_deinited(self) && ql_stream_writes_through_python(self->file);
        case QL_STREAM_CLOSE_WAITS:
            return !shared_module_gifio_gifwriter_deinited(self) && ql_stream_close_waits(self->file);
        default:
            *errcode = EINVAL;
            // Requests other than the two above, flush and close included, fail with EINVAL.
            return QL_STREAM_ERROR;
    }
}

static const ql_stream_p_t gifio_gifwriter_stream_p = {0, nullptr, nullptr, gifio_gifwriter_ioctl, 0, 0, 0, 0, 0};

// The flag belongs with the ioctl answers above: finalising writes to the stream, and that stream
// may be implemented in Python.
QL_DEFINE_CONST_OBJ_TYPE(gifio_gifwriter_type, QL_QSTR_GifWriter, QL_TYPE_FLAG_FINALISE_NEEDS_PYTHON, make_new,
                         gifio_gifwriter_make_new, protocol, &gifio_gifwriter_stream_p, locals_dict,
                         &gifio_gifwriter_locals_dict);

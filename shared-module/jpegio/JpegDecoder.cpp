// The JPEG decoder's glue: input through the source stream or buffer, each
// decoded block clipped to the rectangle and blitted into the target, kit
// results turned into exceptions.
#include "shared-bindings/jpegio/JpegDecoder.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/util/util.h"

static jpegio_jpegdecoder_obj_t *self_of(JDEC *jd) {
    return reinterpret_cast<jpegio_jpegdecoder_obj_t *>(reinterpret_cast<char *>(jd) -
                                                        offsetof(jpegio_jpegdecoder_obj_t, decoder));
}

// The kit's results after jd_prepare and jd_decomp, from 1.
static const ql_rom_error_text_t result_messages[] = {
    QL_MSG(jpeg_interrupted),     QL_MSG(jpeg_input_error),       QL_MSG(jpeg_pool_too_small),
    QL_MSG(jpeg_stream_buffer_too_small), QL_MSG(jpeg_parameter_error), QL_MSG(jpeg_data_format_error),
    QL_MSG(jpeg_format_not_supported),    QL_MSG(jpeg_unsupported),
};

[[noreturn]] static void raise_result(JRESULT result) {
    if (result >= 1 && (size_t)result <= QL_ARRAY_SIZE(result_messages)) {
        ql_raise_RuntimeError(result_messages[result - 1]);
    }
    nlr_raise(ql_obj_new_exception(&ql_type_RuntimeError));
}

// A stream read may run Python code (a TLS socket over a Python socket, a
// file on a Python block device) that closes or deinitialises this decoder:
// the read then never returns to the kit but fails with OSError EBADF, and
// the kit call frees the kit's state as it unwinds.
static size_t read_source(jpegio_jpegdecoder_obj_t *self, uint8_t *buffer, size_t n, int *errcode) {
    size_t count = ql_stream_rw(self->data_obj, buffer, n, errcode, 0);
    if (self->data_obj == QL_OBJ_NULL) {
        ql_raise_OSError(EBADF);
    }
    return count;
}

static size_t file_input(JDEC *jd, uint8_t *buffer, size_t n) {
    jpegio_jpegdecoder_obj_t *self = self_of(jd);
    int errcode = 0;
    if (buffer != nullptr) {
        size_t count = read_source(self, buffer, n, &errcode);
        if (errcode != 0) {
            ql_raise_OSError(errcode);
        }
        return count;
    }
    // A skip reads and drops the bytes.
    uint8_t scratch[512];
    size_t total = 0;
    while (total < n) {
        size_t chunk = n - total < sizeof(scratch) ? n - total : sizeof(scratch);
        size_t count = read_source(self, scratch, chunk, &errcode);
        if (errcode != 0) {
            ql_raise_OSError(errcode);
        }
        if (count == 0) {
            break;
        }
        total += count;
    }
    return total;
}

// The buffer is fetched again at every call, so a buffer the program
// resized since open is read as it is now, never through a stale pointer.
static size_t buffer_input(JDEC *jd, uint8_t *buffer, size_t n) {
    jpegio_jpegdecoder_obj_t *self = self_of(jd);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(self->data_obj, &bufinfo, QL_BUFFER_READ);
    size_t left = bufinfo.len > self->buffer_offset ? bufinfo.len - self->buffer_offset : 0;
    if (n > left) {
        n = left;
    }
    if (buffer != nullptr) {
        memcpy(buffer, static_cast<const uint8_t *>(bufinfo.buf) + self->buffer_offset, n);
    }
    self->buffer_offset += n;
    return n;
}

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_obj_t *self, bool software_ok) {
    self->data_obj = QL_OBJ_NULL;
    self->decoder.state = nullptr;
    self->software_ok = software_ok;
    self->in_kit = false;
}

void common_hal_jpegio_jpegdecoder_close(jpegio_jpegdecoder_obj_t *self) {
    if (!self->in_kit) {
        jd_release(&self->decoder);
    }
    self->data_obj = QL_OBJ_NULL;
    self->buffer_offset = 0;
    self->dest = nullptr;
}

// The library's state is host memory, so deinit and the finaliser free it.
void common_hal_jpegio_jpegdecoder_deinit(jpegio_jpegdecoder_obj_t *self) {
    common_hal_jpegio_jpegdecoder_close(self);
}

// Runs a kit call; an exception from the input or output function (a stream
// error, a read-only bitmap) closes the source before it goes on.
template <typename Call>
static JRESULT run_closing_on_exception(jpegio_jpegdecoder_obj_t *self, Call call) {
    nlr_buf_t nlr;
    self->in_kit = true;
    if (nlr_push(&nlr) == 0) {
        JRESULT result = call();
        nlr_pop();
        self->in_kit = false;
        return result;
    }
    self->in_kit = false;
    common_hal_jpegio_jpegdecoder_close(self);
    nlr_jump(nlr.ret_val);
}

// The kit cannot run inside itself: open and decode from the Python code a
// source read runs are OSError EBUSY.
static void refuse_inside_kit(jpegio_jpegdecoder_obj_t *self) {
    if (self->in_kit) {
        ql_raise_OSError(EBUSY);
    }
}

static ql_obj_t prepare(jpegio_jpegdecoder_obj_t *self, jd_input_t input) {
    JRESULT result = run_closing_on_exception(self, [&] { return jd_prepare(&self->decoder, input); });
    if (result != JDR_OK) {
        common_hal_jpegio_jpegdecoder_close(self);
        raise_result(result);
    }
    ql_obj_t size[2] = {QL_OBJ_NEW_SMALL_INT(self->decoder.width), QL_OBJ_NEW_SMALL_INT(self->decoder.height)};
    return ql_obj_new_tuple(2, size);
}

ql_obj_t common_hal_jpegio_jpegdecoder_set_source_file(jpegio_jpegdecoder_obj_t *self, ql_obj_t file) {
    refuse_inside_kit(self);
    common_hal_jpegio_jpegdecoder_close(self);
    self->data_obj = file;
    return prepare(self, file_input);
}

ql_obj_t common_hal_jpegio_jpegdecoder_set_source_buffer(jpegio_jpegdecoder_obj_t *self, ql_obj_t obj) {
    refuse_inside_kit(self);
    common_hal_jpegio_jpegdecoder_close(self);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(obj, &bufinfo, QL_BUFFER_READ);
    self->data_obj = obj;
    return prepare(self, buffer_input);
}

// The largest block: an MCU of sampling factors 4 x 4.
static constexpr int MAX_BLOCK_SIDE = 32;

// Blits the part of one decoded block inside the clip rectangle; answers 0
// once blocks start below it, which ends the decoding.
static int bitmap_output(JDEC *jd, void *pixels, JRECT *rect) {
    jpegio_jpegdecoder_obj_t *self = self_of(jd);
    int left = rect->left, top = rect->top;
    int w = rect->right - left + 1, h = rect->bottom - top + 1;
    if (top >= self->lim.y2) {
        return 0;
    }
    if (left >= self->lim.x2) {
        return 1;
    }
    // The target may have been deinitialised by Python code a source read ran.
    if (common_hal_displayio_bitmap_deinited(self->dest.get())) {
        raise_deinited_error();
    }
    // The block as a read-only 16-bit bitmap whose rows are whole words
    // apart (an odd-width block gets a padding pixel per row); it lives on
    // the stack, below the address limit a bitmap's storage needs.
    uint32_t words[MAX_BLOCK_SIDE * MAX_BLOCK_SIDE / 2];
    int stride = (w + 1) / 2;
    assert(w <= MAX_BLOCK_SIDE && h <= MAX_BLOCK_SIDE);
    for (int row = 0; row < h; row++) {
        memcpy(reinterpret_cast<uint16_t *>(words + row * stride), static_cast<const uint16_t *>(pixels) + row * w,
               (size_t)w * 2);
    }
    displayio_bitmap_t block;
    memset(&block, 0, sizeof(block));
    block.base.type = &displayio_bitmap_type;
    common_hal_displayio_bitmap_construct_from_buffer(&block, (uint32_t)w, (uint32_t)h, 16, words, true);

    int sx1 = self->lim.x1 - left, dx = self->x;
    if (sx1 < 0) {
        dx = self->x - sx1;
        sx1 = 0;
    }
    int sy1 = self->lim.y1 - top, dy = self->y;
    if (sy1 < 0) {
        dy = self->y - sy1;
        sy1 = 0;
    }
    int sx2 = self->lim.x2 - left < w ? self->lim.x2 - left : w;
    int sy2 = self->lim.y2 - top < h ? self->lim.y2 - top : h;
    if (sx1 >= sx2 || sy1 >= sy2) {
        return 1;  // the block lies left of or above the rectangle
    }
    common_hal_bitmaptools_blit(self->dest.get(), &block, (int16_t)dx, (int16_t)dy, (int16_t)sx1, (int16_t)sy1,
                                (int16_t)sx2, (int16_t)sy2, self->skip_source_index, self->skip_source_index_none,
                                self->skip_dest_index, self->skip_dest_index_none);
    return 1;
}

void common_hal_jpegio_jpegdecoder_decode_into(jpegio_jpegdecoder_obj_t *self, displayio_bitmap_t *bitmap,
                                               int scale, int16_t x, int16_t y, bitmaptools_rect_t lim,
                                               uint32_t skip_source_index, bool skip_source_index_none,
                                               uint32_t skip_dest_index, bool skip_dest_index_none) {
    refuse_inside_kit(self);
    if (self->data_obj == QL_OBJ_NULL) {
        ql_raise_msg_varg(&ql_type_RuntimeError, QL_MSG(call_without_call), QL_QSTR_decode, QL_QSTR_open);
    }
    self->x = (uint16_t)x;
    self->y = (uint16_t)y;
    self->lim = lim;
    self->skip_source_index = skip_source_index;
    self->skip_source_index_none = skip_source_index_none;
    self->skip_dest_index = skip_dest_index;
    self->skip_dest_index_none = skip_dest_index_none;
    self->dest = bitmap;
    if (!self->software_ok) {
        ql_raise_ValueError(QL_MSG(operation_not_supported));
    }
    JRESULT result =
        run_closing_on_exception(self, [&] { return jd_decomp(&self->decoder, bitmap_output, (uint8_t)scale); });
    common_hal_jpegio_jpegdecoder_close(self);
    if (result != JDR_OK && result != JDR_INTR) {
        raise_result(result);
    }
}

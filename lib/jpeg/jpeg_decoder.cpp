// The JPEG kit over libjpeg-turbo: a source manager reading through the
// caller's input function, error exits turned into result codes through a
// jump back into jd_prepare or jd_decomp, and the scanlines of each MCU row
// cut into MCU-wide blocks of byte-exchanged RGB565.
#include "lib/jpeg/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

static constexpr size_t INPUT_BUFFER_SIZE = 4096;

// What the library needs beside the caller's record.  Nothing here holds a
// Python object; the record is freed by jd_release.
struct jd_state_t {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    jpeg_source_mgr source;
    jmp_buf exit;
    JRESULT result;  // the code an error exit returns
    JDEC *jd;
    uint8_t *rows;     // one MCU row of RGB scanlines
    uint16_t *block;   // one block of output pixels
    uint8_t input[INPUT_BUFFER_SIZE];
};

[[noreturn]] static void fail(jd_state_t *state, JRESULT result) {
    state->result = result;
    longjmp(state->exit, 1);
}

static jd_state_t *state_of(j_common_ptr cinfo) {
    return reinterpret_cast<jd_state_t *>(reinterpret_cast<char *>(cinfo) - offsetof(jd_state_t, cinfo));
}

// The library's fatal errors: out of memory, a precision or form the
// library does not take, anything else is broken data.
static void error_exit(j_common_ptr cinfo) {
    int code = cinfo->err->msg_code;
    JRESULT result = JDR_FMT1;
    if (code == JERR_OUT_OF_MEMORY) {
        result = JDR_MEM1;
    } else if (code == JERR_BAD_PRECISION || code == JERR_NOTIMPL || code == JERR_NO_ARITH_TABLE) {
        result = JDR_FMT3;
    }
    fail(state_of(cinfo), result);
}

// Warnings (corrupt entropy data, extra bytes before a marker) do not stop
// the decoding; the damaged blocks come out as the library recovers them.
static void emit_message(j_common_ptr, int) {}
static void output_message(j_common_ptr) {}

static void init_source(j_decompress_ptr) {}
static void term_source(j_decompress_ptr) {}

static boolean fill_input_buffer(j_decompress_ptr cinfo) {
    jd_state_t *state = state_of(reinterpret_cast<j_common_ptr>(cinfo));
    size_t count = state->jd->infunc(state->jd, state->input, INPUT_BUFFER_SIZE);
    if (count == 0) {
        fail(state, JDR_INP);  // the stream ends before the image does
    }
    state->source.next_input_byte = state->input;
    state->source.bytes_in_buffer = count;
    return TRUE;
}

static void skip_input_data(j_decompress_ptr cinfo, long num_bytes) {
    jd_state_t *state = state_of(reinterpret_cast<j_common_ptr>(cinfo));
    if (num_bytes <= 0) {
        return;
    }
    size_t skip = (size_t)num_bytes;
    if (skip <= state->source.bytes_in_buffer) {
        state->source.next_input_byte += skip;
        state->source.bytes_in_buffer -= skip;
        return;
    }
    skip -= state->source.bytes_in_buffer;
    state->source.bytes_in_buffer = 0;
    if (state->jd->infunc(state->jd, nullptr, skip) < skip) {
        fail(state, JDR_INP);
    }
}

void jd_release(JDEC *jd) {
    jd_state_t *state = jd->state;
    if (state == nullptr) {
        return;
    }
    jd->state = nullptr;
    jpeg_destroy_decompress(&state->cinfo);
    free(state->rows);
    free(state->block);
    free(state);
}

// The forms the baseline decoder takes: Huffman-coded sequential 8-bit
// images of one or three components.
static JRESULT check_baseline(const jpeg_decompress_struct *cinfo) {
    if (cinfo->progressive_mode || cinfo->arith_code || cinfo->data_precision != 8) {
        return JDR_FMT3;
    }
    if (cinfo->num_components != 1 && cinfo->num_components != 3) {
        return JDR_FMT3;
    }
    return JDR_OK;
}

JRESULT jd_prepare(JDEC *jd, jd_input_t infunc) {
    jd_release(jd);
    jd->width = jd->height = 0;
    jd->infunc = infunc;
    auto state = static_cast<jd_state_t *>(calloc(1, sizeof(jd_state_t)));
    if (state == nullptr) {
        return JDR_MEM1;
    }
    jd->state = state;
    state->jd = jd;
    state->cinfo.err = jpeg_std_error(&state->error);
    state->error.error_exit = error_exit;
    state->error.emit_message = emit_message;
    state->error.output_message = output_message;
    if (setjmp(state->exit)) {
        JRESULT result = state->result;
        jd_release(jd);
        return result;
    }
    jpeg_create_decompress(&state->cinfo);
    state->source.init_source = init_source;
    state->source.fill_input_buffer = fill_input_buffer;
    state->source.skip_input_data = skip_input_data;
    state->source.resync_to_restart = jpeg_resync_to_restart;
    state->source.term_source = term_source;
    state->cinfo.src = &state->source;
    jpeg_read_header(&state->cinfo, TRUE);
    JRESULT result = check_baseline(&state->cinfo);
    if (result != JDR_OK) {
        jd_release(jd);
        return result;
    }
    jd->width = (uint16_t)state->cinfo.image_width;
    jd->height = (uint16_t)state->cinfo.image_height;
    return JDR_OK;
}

static void pack_block(const jd_state_t *state, int left, int width, int height, uint16_t *out) {
    size_t row_bytes = (size_t)state->cinfo.output_width * 3;
    for (int y = 0; y < height; y++) {
        const uint8_t *rgb = state->rows + (size_t)y * row_bytes + (size_t)left * 3;
        for (int x = 0; x < width; x++, rgb += 3) {
            uint16_t colour = (uint16_t)(((rgb[0] & 0xF8) << 8) | ((rgb[1] & 0xFC) << 3) | (rgb[2] >> 3));
            *out++ = __builtin_bswap16(colour);
        }
    }
}

JRESULT jd_decomp(JDEC *jd, jd_output_t outfunc, uint8_t scale) {
    jd_state_t *state = jd->state;
    if (state == nullptr || scale > 3) {
        return JDR_PAR;
    }
    if (setjmp(state->exit)) {
        JRESULT result = state->result;
        jd_release(jd);
        return result;
    }
    jpeg_decompress_struct *cinfo = &state->cinfo;
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1u << scale;
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    // An MCU in output pixels: the sampling factors times the scaled block
    // size (8 at full size, 1 at an eighth).
    int mcu_width = cinfo->max_h_samp_factor * cinfo->min_DCT_scaled_size;
    int mcu_height = cinfo->max_v_samp_factor * cinfo->min_DCT_scaled_size;
    size_t row_bytes = (size_t)cinfo->output_width * 3;
    state->rows = static_cast<uint8_t *>(malloc(row_bytes * (size_t)mcu_height));
    state->block = static_cast<uint16_t *>(malloc(sizeof(uint16_t) * (size_t)mcu_width * (size_t)mcu_height));
    if (state->rows == nullptr || state->block == nullptr) {
        fail(state, JDR_MEM1);
    }
    JRESULT result = JDR_OK;
    while (cinfo->output_scanline < cinfo->output_height && result == JDR_OK) {
        int top = (int)cinfo->output_scanline;
        int height = 0;
        while (height < mcu_height && cinfo->output_scanline < cinfo->output_height) {
            JSAMPROW row = state->rows + (size_t)height * row_bytes;
            JDIMENSION count = jpeg_read_scanlines(cinfo, &row, 1);
            if (count == 0) {
                fail(state, JDR_FMT1);
            }
            height += (int)count;
        }
        for (int left = 0; left < (int)cinfo->output_width; left += mcu_width) {
            int width = (int)cinfo->output_width - left < mcu_width ? (int)cinfo->output_width - left : mcu_width;
            pack_block(state, left, width, height, state->block);
            JRECT rect = {(uint16_t)left, (uint16_t)(left + width - 1), (uint16_t)top, (uint16_t)(top + height - 1)};
            if (!outfunc(jd, state->block, &rect)) {
                result = JDR_INTR;
                break;
            }
        }
    }
    // Nothing after the last block is read: trailing bytes or a missing end
    // marker do not matter.
    jd_release(jd);
    return result;
}

// Rendering one display row into a program's buffer.
#include "shared-module/displayio/fill_row.h"

#include <cstring>
#include <memory>

#include "py/misc.h"
#include "py/runtime.h"
#include "py/translate.h"

void displayio_fill_row(displayio_display_core_t *core, ql_int_t y, ql_buffer_info_t *bufinfo) {
    if (core->colorspace.depth != 16) {
        ql_raise_ValueError(QL_MSG(display_must_have_16_bit_colorspace));
    }
    size_t words = ((size_t)core->width + 1) / 2;
    if (bufinfo->len < 4 * words) {
        ql_raise_ValueError(QL_MSG(buffer_too_small_offset));
    }
    displayio_area_t row = {0, (int16_t)y, (int16_t)core->width, (int16_t)(y + 1), nullptr};
    uint32_t mask[65536 / 32 + 1];
    memset(mask, 0, sizeof(uint32_t) * (core->width / 32 + 1));
    // The renderer writes whole words: a buffer off word alignment is
    // rendered through an aligned copy.
    if (reinterpret_cast<uintptr_t>(bufinfo->buf) % alignof(uint32_t) == 0) {
        displayio_display_core_fill_area(core, &row, mask, static_cast<uint32_t *>(bufinfo->buf));
        return;
    }
    uint32_t *aligned = m_new<uint32_t>(words);
    memcpy(aligned, bufinfo->buf, 4 * words);
    displayio_display_core_fill_area(core, &row, mask, aligned);
    memcpy(bufinfo->buf, aligned, 4 * words);
    m_free(aligned);
}

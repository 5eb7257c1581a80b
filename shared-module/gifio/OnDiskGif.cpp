// The GIF player: the kit's file access over the file object, its lines
// stored into the bitmap (and the palette kept to the frame's colours), and
// the timing its information walk collects.
#include "shared-bindings/gifio/OnDiskGif.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/util/util.h"

static ql_obj_t file_of(GIFFILE *file) {
    return (ql_obj_t)file->fHandle;
}

// A file read may run Python code (a file on a Python block device) that
// deinitialises this player: the read then fails with OSError EBADF rather
// than return to the kit.
static void check_still_playing(GIFFILE *file) {
    auto self = reinterpret_cast<gifio_ondiskgif_t *>(reinterpret_cast<char *>(file) - offsetof(GIFIMAGE, GIFFile) -
                                                      offsetof(gifio_ondiskgif_t, gif));
    if (self->file == QL_OBJ_NULL) {
        ql_raise_OSError(EBADF);
    }
}

// Reads stop one byte short of the end when the request passes it: the last
// byte of a GIF is its trailer, which the kit never needs.
static int32_t GIFReadFile(GIFFILE *file, uint8_t *buffer, int32_t length) {
    int32_t remaining = file->iSize - file->iPos;
    if (remaining < length) {
        length = remaining - 1;
    }
    if (length <= 0) {
        return 0;
    }
    int errcode = 0;
    size_t count = ql_stream_rw(file_of(file), buffer, (size_t)length, &errcode, 0);
    check_still_playing(file);
    if (errcode != 0) {
        ql_raise_OSError(errcode);
    }
    file->iPos += (int32_t)count;
    return (int32_t)count;
}

static int32_t GIFSeekFile(GIFFILE *file, int32_t position) {
    int errcode = 0;
    ql_off_t result = ql_stream_seek(file_of(file), position, 0, &errcode);
    check_still_playing(file);
    if (result < 0) {
        ql_raise_OSError(errcode);
    }
    file->iPos = result;
    return result;
}

static void GIFDraw(GIFDRAW *line) {
    auto self = static_cast<gifio_ondiskgif_t *>(line->pUser);
    displayio_bitmap_t *bitmap = self->bitmap.get();
    // The program deinitialised the bitmap from code a file read ran:
    // nothing is drawn, and next_frame reports it after the frame.
    if (bitmap == nullptr || common_hal_displayio_bitmap_deinited(bitmap)) {
        return;
    }
    displayio_palette_t *palette = self->palette.get();
    // A frame's palette is set with its first line (row 0 comes first, also
    // when interlaced), not again with every line.
    if (palette != nullptr && line->y == 0) {
        for (uint32_t i = 0; i < 256; i++) {
            const uint8_t *rgb = line->pPalette24 + 3 * i;
            common_hal_displayio_palette_set_color(palette, i, (uint32_t)(rgb[0] << 16 | rgb[1] << 8 | rgb[2]));
            common_hal_displayio_palette_make_opaque(palette, i);
        }
        if (line->ucHasTransparency) {
            common_hal_displayio_palette_make_transparent(palette, line->ucTransparent);
        }
    }
    int width = line->iWidth;
    if (line->iX + width > bitmap->width) {
        width = bitmap->width - line->iX;
    }
    int row = line->iY + line->y;
    if (row >= bitmap->height || line->iX >= bitmap->width || width < 1) {
        return;
    }
    uint8_t *row_bytes = reinterpret_cast<uint8_t *>(bitmap->data.get() + (size_t)row * bitmap->stride);
    if (palette != nullptr) {
        memcpy(row_bytes + line->iX, line->pPixels, (size_t)width);
        return;
    }
    uint16_t *pixels = reinterpret_cast<uint16_t *>(row_bytes) + line->iX;
    for (int x = 0; x < width; x++) {
        uint8_t index = line->pPixels[x];
        if (line->ucHasTransparency == 1 && index == line->ucTransparent) {
            continue;  // the previous frame shows through
        }
        pixels[x] = line->pPalette[index];
    }
}

static ql_off_t seek_or_raise(ql_obj_t file, ql_off_t offset, int whence) {
    int errcode = 0;
    ql_off_t result = ql_stream_seek(file, offset, whence, &errcode);
    if (result < 0) {
        ql_raise_OSError(errcode);
    }
    return result;
}

void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, ql_obj_t file, bool use_palette) {
    self->file = file;
    GIF_begin(&self->gif, use_palette ? GIF_PALETTE_RGB888 : GIF_PALETTE_RGB565_BE);
    self->gif.iError = GIF_SUCCESS;
    self->gif.pfnRead = GIFReadFile;
    self->gif.pfnSeek = GIFSeekFile;
    self->gif.pfnDraw = GIFDraw;
    self->gif.pfnOpen = nullptr;
    self->gif.pfnClose = nullptr;
    self->gif.GIFFile.fHandle = (uint32_t)file;

    seek_or_raise(file, 0, 0);
    ql_off_t size = seek_or_raise(file, 0, 2);
    seek_or_raise(file, 0, 0);
    self->gif.GIFFile.iSize = size;

    if (!GIF_init(&self->gif)) {
        if (self->gif.iError == GIF_TOO_WIDE) {
            ql_raise_ValueError_varg(QL_MSG(arg_must_be_at_most), QL_QSTR_width, GIF_MAX_WIDTH);
        }
        ql_raise_ValueError_varg(QL_MSG(invalid_argument), QL_QSTR_file);
    }
    displayio_palette_t *palette = nullptr;
    if (use_palette) {
        palette = ql_obj_malloc<displayio_palette_t>(&displayio_palette_type);
        common_hal_displayio_palette_construct(palette, 256, false);
    }
    displayio_bitmap_t *bitmap = ql_obj_malloc_with_finaliser<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(bitmap, (uint32_t)self->gif.iCanvasWidth,
                                          (uint32_t)self->gif.iCanvasHeight, use_palette ? 8 : 16);
    self->palette = palette;
    self->bitmap = bitmap;

    GIFINFO info;
    GIF_getInfo(&self->gif, &info);
    self->frame_count = info.iFrameCount;
    self->duration = info.iDuration;
    self->min_delay = info.iMinDelay;
    self->max_delay = info.iMaxDelay;
}

bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self) {
    return self->bitmap == nullptr;
}

void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self) {
    if (self->bitmap == nullptr) {
        return;
    }
    self->file = QL_OBJ_NULL;  // not closed here: the program may still use it
    common_hal_displayio_bitmap_deinit(self->bitmap.get());
    self->bitmap = nullptr;
    self->palette = nullptr;
}

uint16_t common_hal_gifio_ondiskgif_get_width(gifio_ondiskgif_t *self) {
    return (uint16_t)self->gif.iCanvasWidth;
}

uint16_t common_hal_gifio_ondiskgif_get_height(gifio_ondiskgif_t *self) {
    return (uint16_t)self->gif.iCanvasHeight;
}

ql_obj_t common_hal_gifio_ondiskgif_get_bitmap(gifio_ondiskgif_t *self) {
    return QL_OBJ_FROM_PTR(self->bitmap.get());
}

ql_obj_t common_hal_gifio_ondiskgif_get_palette(gifio_ondiskgif_t *self) {
    return self->palette == nullptr ? ql_const_none : QL_OBJ_FROM_PTR(self->palette.get());
}

int32_t common_hal_gifio_ondiskgif_get_duration(gifio_ondiskgif_t *self) {
    return self->duration;
}

int32_t common_hal_gifio_ondiskgif_get_frame_count(gifio_ondiskgif_t *self) {
    return self->frame_count;
}

int32_t common_hal_gifio_ondiskgif_get_min_delay(gifio_ondiskgif_t *self) {
    return self->min_delay;
}

int32_t common_hal_gifio_ondiskgif_get_max_delay(gifio_ondiskgif_t *self) {
    return self->max_delay;
}

uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self, bool set_dirty) {
    // The program may have deinitialised the bitmap it was handed.
    if (common_hal_displayio_bitmap_deinited(self->bitmap.get())) {
        raise_deinited_error();
    }
    int delay = 0;
    int result = GIF_playFrame(&self->gif, &delay, self);
    if (self->bitmap == nullptr) {
        ql_raise_OSError(EBADF);
    }
    if (common_hal_displayio_bitmap_deinited(self->bitmap.get())) {
        raise_deinited_error();
    }
    // A damaged frame is reported rather than passed off as a frame with no
    // delay.
    if (result < 0) {
        ql_raise_ValueError(QL_MSG(gif_frame_damaged));
    }
    if (set_dirty) {
        displayio_bitmap_t *bitmap = self->bitmap.get();
        displayio_area_t area = {};
        area.x2 = (int16_t)bitmap->width;
        area.y2 = (int16_t)bitmap->height;
        displayio_bitmap_set_dirty_area(bitmap, &area);
    }
    return (uint32_t)delay;
}

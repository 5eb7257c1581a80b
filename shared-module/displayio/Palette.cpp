// Palette entries: storing colours and transparency (each marks the palette
// for a redraw) and converting an entry for a display through its cache.
#include "shared-bindings/displayio/Palette.h"

#include "py/misc.h"
#include "shared-module/displayio/ColorConverter.h"

// Changing an entry's colour drops its cached conversion and asks for a redraw, while a
// transparency change only asks for a redraw, since the lookup tests that flag before it looks at
// the cache. A lookup turns an index into a display colour, converting the entry when its cache
// does not match and keeping the result for later pixels unless dithering is on. The redraw
// request stands until displayio_palette_finish_refresh clears it.
void common_hal_displayio_palette_construct(displayio_palette_t *self, uint16_t color_count, bool dither) {
    self->color_count = color_count;
    self->colors = static_cast<_displayio_color_t *>(m_malloc_without_collect(color_count * sizeof(_displayio_color_t)));
    self->needs_refresh = false;
    self->dither = dither;
}

void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t palette_index, uint32_t color) {
    _displayio_color_t *entry = &self->colors[palette_index];
    // Storing the same colour again keeps the cached conversion and causes no redraw.
    if (entry->rgb888 == color) {
        return;
    }
    entry->rgb888 = color;
    entry->cached_colorspace = nullptr;
    self->needs_refresh = true;
}

uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t palette_index) {
    return self->colors[palette_index].rgb888;
}

uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self) {
    return self->color_count;
}

void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t palette_index) {
    self->colors[palette_index].transparent = true;
    self->needs_refresh = true;
}

void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t palette_index) {
    self->colors[palette_index].transparent = false;
    self->needs_refresh = true;
}

bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t palette_index) {
    return self->colors[palette_index].transparent;
}

bool common_hal_displayio_palette_get_dither(displayio_palette_t *self) {
    return self->dither;
}

void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither) {
    self->dither = dither;
}

void displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input_pixel, displayio_output_pixel_t *output_color) {
    uint32_t palette_index = input_pixel->pixel;
    // The range test comes first, so an index past the end does not read the block. The pixel
    // field stays unwritten on this path.
    if (palette_index >= self->color_count || self->colors[palette_index].transparent) {
        output_color->opaque = false;
        return;
    }
    _displayio_color_t *entry = &self->colors[palette_index];
    // Dithering bypasses the cache, as a dithered result can differ between pixels of one entry. A
    // value cached earlier can serve again once dithering is off, because a colour change would
    // have cleared it.
    if (!self->dither && displayio_palette_cache_hit(entry, colorspace)) {
        output_color->pixel = entry->cached_color;
        return;
    }
    // The copy carries the input's other fields into the conversion and leaves the caller's index
    // untouched.
    displayio_input_pixel_t rgb = *input_pixel;
    rgb.pixel = entry->rgb888;
    displayio_convert_color(colorspace, self->dither, &rgb, output_color);
    if (!self->dither) {
        entry->cached_colorspace = colorspace;
        entry->cached_color = output_color->pixel;
        entry->cached_colorspace_grayscale = colorspace->grayscale;
        entry->cached_colorspace_grayscale_bit = colorspace->grayscale_bit;
    }
}

bool displayio_palette_needs_refresh(displayio_palette_t *self) {
    return self->needs_refresh;
}

void displayio_palette_finish_refresh(displayio_palette_t *self) {
    self->needs_refresh = false;
}

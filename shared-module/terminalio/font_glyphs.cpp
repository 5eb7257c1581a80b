// Glyph look-up over the font kinds a terminal draws with.  The built-in
// fixed font maps code points to constant tiles and needs no release; an
// on-disk font loads glyphs into its cache bitmap and counts the cells that
// show them.
#include "shared-module/terminalio/font_glyphs.h"

#include "shared-bindings/fontio/BuiltinFont.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"

int32_t terminalio_terminal_get_glyph_index(ql_obj_t font, ql_uint_t codepoint, bool *full_width) {
    *full_width = false;
    if (ql_obj_is_type(font, &fontio_builtinfont_type)) {
        uint8_t index = fontio_builtinfont_get_glyph_index(ql_obj_to_ptr<fontio_builtinfont_t>(font), codepoint);
        return index == 0xFF ? TERMINALIO_NO_GLYPH : index;
    }
    if (ql_obj_is_type(font, &lvfontio_ondiskfont_type)) {
        int16_t cell = common_hal_lvfontio_ondiskfont_cache_glyph(ql_obj_to_ptr<lvfontio_ondiskfont_t>(font),
                                                                  codepoint, full_width);
        return cell < 0 ? TERMINALIO_NO_GLYPH : cell;
    }
    return TERMINALIO_NO_GLYPH;
}

void terminalio_terminal_release_glyph(ql_obj_t font, uint16_t tile) {
    if (ql_obj_is_type(font, &lvfontio_ondiskfont_type)) {
        common_hal_lvfontio_ondiskfont_release_glyph(ql_obj_to_ptr<lvfontio_ondiskfont_t>(font), tile);
    }
}

bool terminalio_terminal_font_supported(ql_obj_t font) {
    return ql_obj_is_type(font, &fontio_builtinfont_type) || ql_obj_is_type(font, &lvfontio_ondiskfont_type);
}

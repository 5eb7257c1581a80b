// The terminal's byte stream: UTF-8 text, a few control characters, the
// cursor, erase and clear sequences, and title sequences for the status bar.
#include "shared-bindings/terminalio/Terminal.h"

#include "shared-bindings/displayio/TileGrid.h"
#include "shared-module/terminalio/font_glyphs.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kMaxFirstNumberEnd = 6;  // five digits at most in the first number
constexpr int kMaxNumbersEnd = 12;     // and no sequence parameters beyond this position

enum class Target { scroll_area, status_bar };

struct GridCursor {
    displayio_tilegrid_t *grid;
    uint16_t *x;
    uint16_t *y;
};

GridCursor grid_cursor(terminalio_terminal_obj_t *self, Target target) {
    if (target == Target::status_bar) {
        return {self->status_bar.get(), &self->status_x, &self->status_y};
    }
    return {self->scroll_area.get(), &self->cursor_x, &self->cursor_y};
}

// Moves on one cell; wrapping from the last cell row goes to row 0 (never a
// scroll).
void wrap_cursor(uint16_t width, uint16_t height, uint16_t *x, uint16_t *y) {
    *x = (uint16_t)(*x + 1);
    if (*x >= width) {
        *y = (uint16_t)(*y + 1);
        *x = (uint16_t)(*x % width);
    }
    if (*y >= height) {
        *y = (uint16_t)(*y % height);
    }
}

void release_cell(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t x, uint16_t y) {
    terminalio_terminal_release_glyph(self->font, common_hal_displayio_tilegrid_get_tile(grid, x, y));
}

// Puts one character at the target's cursor and advances past it; a code
// point without a glyph leaves everything as it was.
void set_tile(terminalio_terminal_obj_t *self, Target target, ql_uint_t ch, bool release) {
    GridCursor c = grid_cursor(self, target);
    uint16_t w = c.grid->width_in_tiles;
    uint16_t h = c.grid->height_in_tiles;
    if (release) {
        release_cell(self, c.grid, *c.x, *c.y);
    }
    bool full_width;
    int32_t glyph = terminalio_terminal_get_glyph_index(self->font, ch, &full_width);
    if (glyph == TERMINALIO_NO_GLYPH) {
        return;
    }
    if (full_width && *c.x == w - 1) {
        // Both halves must share a row: the last column gets a space.
        bool unused;
        int32_t space = terminalio_terminal_get_glyph_index(self->font, ' ', &unused);
        common_hal_displayio_tilegrid_set_tile(c.grid, *c.x, *c.y, (uint16_t)space);
        wrap_cursor(w, h, c.x, c.y);
        if (release) {
            release_cell(self, c.grid, *c.x, *c.y);
        }
    }
    common_hal_displayio_tilegrid_set_tile(c.grid, *c.x, *c.y, (uint16_t)glyph);
    wrap_cursor(w, h, c.x, c.y);
    if (full_width) {
        if (release) {
            release_cell(self, c.grid, *c.x, *c.y);
        }
        common_hal_displayio_tilegrid_set_tile(c.grid, *c.x, *c.y, (uint16_t)(glyph + 1));
        wrap_cursor(w, h, c.x, c.y);
    }
}

uint32_t cell_count(const displayio_tilegrid_t *grid) {
    return (uint32_t)grid->width_in_tiles * grid->height_in_tiles;
}

// Every cell of the target gets the space glyph; the cursor ends at (0, 0).
// The construction refused fonts without a space, and the count bounds the
// loop in any case.
void set_all_tiles(terminalio_terminal_obj_t *self, Target target, bool release) {
    GridCursor c = grid_cursor(self, target);
    *c.x = 0;
    *c.y = 0;
    uint32_t cells = cell_count(c.grid);
    for (uint32_t i = 0; i < cells; i++) {
        set_tile(self, target, ' ', release);
    }
    *c.x = 0;
    *c.y = 0;
}

// One code point from [s, end): the lead byte and the continuation bytes
// that follow it, never reading past end.  *next is where the next one starts.
ql_uint_t decode_char(const uint8_t *s, const uint8_t *end, const uint8_t **next) {
    uint8_t lead = *s++;
    ql_uint_t ch = lead;
    int more = 0;
    if (lead >= 0xF0) {
        ch = lead & 0x07;
        more = 3;
    } else if (lead >= 0xE0) {
        ch = lead & 0x0F;
        more = 2;
    } else if (lead >= 0xC0) {
        ch = lead & 0x1F;
        more = 1;
    }
    while (s < end && (*s & 0xC0) == 0x80) {
        if (more > 0) {
            ch = (ch << 6) | (*s & 0x3F);
            more--;
        }
        s++;
    }
    *next = s;
    return ch;
}

bool is_digit(uint8_t b) {
    return b >= '0' && b <= '9';
}

// Reads decimal digits of one sequence parameter starting at i[*j] until a
// non-digit (answered), the end of the data (0) or position `limit`
// (`at_limit`).  Saturates instead of wrapping.
uint8_t read_number(const uint8_t *i, const uint8_t *end, int *j, int limit, uint8_t at_limit, int32_t *value) {
    *value = 0;
    while (true) {
        if (*j >= limit) {
            return at_limit;
        }
        if (i + *j >= end) {
            return 0;
        }
        uint8_t b = i[*j];
        if (!is_digit(b)) {
            return b;
        }
        if (*value < 100000) {
            *value = *value * 10 + (b - '0');
        }
        (*j)++;
    }
}

int32_t clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// Erases from the cursor column to the end of its row, keeping the cursor.
void erase_to_line_end(terminalio_terminal_obj_t *self) {
    uint16_t x = self->cursor_x;
    uint16_t y = self->cursor_y;
    for (uint16_t col = x; col < self->scroll_area->width_in_tiles; col++) {
        set_tile(self, Target::scroll_area, ' ', true);
    }
    self->cursor_x = x;
    self->cursor_y = y;
}

// Handles the sequence whose introducer is i[0] (the byte after ESC);
// answers where processing continues.
const uint8_t *escape_sequence(terminalio_terminal_obj_t *self, const uint8_t *i, const uint8_t *end,
                               uint16_t *start_y) {
    if (i >= end) {
        return end;
    }
    displayio_tilegrid_t *grid = self->scroll_area.get();
    int32_t args[3] = {0, 0, 0};
    int j = 1;
    uint8_t final = read_number(i, end, &j, kMaxFirstNumberEnd, kEsc, &args[0]);
    if (i[0] == '[') {
        for (int n = 1; n < 3 && final == ';'; n++) {
            j++;
            final = read_number(i, end, &j, kMaxNumbersEnd, ';', &args[n]);
        }
        uint16_t w = grid->width_in_tiles;
        uint16_t h = grid->height_in_tiles;
        switch (final) {
            case 'K':
                erase_to_line_end(self);
                break;
            case 'D':
                self->cursor_x = args[0] > self->cursor_x ? 0 : (uint16_t)(self->cursor_x - args[0]);
                break;
            case 'J':
                if (args[0] == 2) {
                    common_hal_displayio_tilegrid_set_top_left(grid, 0, 0);
                    set_all_tiles(self, Target::scroll_area, true);
                    *start_y = 0;
                }
                break;
            case 'H': {
                int32_t row = clamp(args[0] > 0 ? args[0] - 1 : 0, 0, h - 1);
                int32_t col = clamp(args[1] > 0 ? args[1] - 1 : 0, 0, w - 1);
                self->cursor_x = (uint16_t)col;
                self->cursor_y = (uint16_t)((row + grid->top_left_y) % h);
                *start_y = self->cursor_y;
                break;
            }
            case '?':
                // A private sequence (cursor visibility and the like): its
                // parameters and final letter are consumed and ignored.
                while (i + j + 1 < end && (is_digit(i[j + 1]) || i[j + 1] == ';')) {
                    j++;
                }
                if (i + j + 1 < end) {
                    j++;
                }
                break;
            default:
                break;
        }
    } else if (i[0] == ']' && final == ';') {
        self->in_osc_command = true;
        self->osc_command = (uint16_t)args[0];
    } else {
        // Not a sequence: only the ESC is consumed.
        return i;
    }
    const uint8_t *next = i + j + 1;
    return next > end ? end : next;
}

// One character of a title sequence.
void title_char(terminalio_terminal_obj_t *self, ql_uint_t ch) {
    displayio_tilegrid_t *bar = self->status_bar.get();
    if (self->osc_command != 0 || bar == nullptr || cell_count(bar) == 0 || self->status_y >= bar->height_in_tiles) {
        return;
    }
    bool at_origin = self->status_x == 0 && self->status_y == 0;
    if (at_origin) {
        set_all_tiles(self, Target::status_bar, true);
    }
    set_tile(self, Target::status_bar, ch, true);
    if (!at_origin && self->status_x == 0 && self->status_y == 0) {
        // The title filled the bar: the rest of it is dropped.
        self->status_y = bar->height_in_tiles;
    }
}

// After each character or sequence: wrap the cursor and scroll when it
// has left the bottom screen row.
void wrap_and_scroll(terminalio_terminal_obj_t *self, uint16_t *start_y) {
    displayio_tilegrid_t *grid = self->scroll_area.get();
    uint16_t w = grid->width_in_tiles;
    uint16_t h = grid->height_in_tiles;
    if (self->cursor_x >= w) {
        self->cursor_y = (uint16_t)(self->cursor_y + 1);
        self->cursor_x = (uint16_t)(self->cursor_x % w);
    }
    if (self->cursor_y >= h) {
        self->cursor_y = (uint16_t)(self->cursor_y % h);
    }
    if (self->cursor_y == *start_y) {
        return;
    }
    uint16_t row_above = (uint16_t)((self->cursor_y + h - 1) % h);
    uint16_t bottom_row = (uint16_t)((grid->top_left_y + self->vt_scroll_end) % h);
    if (row_above == bottom_row) {
        if (self->vt_scroll_top == 0 && self->vt_scroll_end == h - 1) {
            common_hal_displayio_tilegrid_set_top_left(grid, 0, (uint16_t)((self->cursor_y + 1) % h));
        }
        uint16_t y = self->cursor_y;
        self->cursor_x = 0;
        for (uint16_t col = 0; col < w; col++) {
            set_tile(self, Target::scroll_area, ' ', true);
        }
        self->cursor_x = 0;
        self->cursor_y = y;
    }
    *start_y = self->cursor_y;
}

} // namespace

void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              ql_obj_t font, displayio_tilegrid_t *status_bar) {
    self->font = font;
    self->scroll_area = scroll_area;
    self->status_bar = status_bar;
    self->cursor_x = 0;
    self->cursor_y = 0;
    self->status_x = 0;
    self->status_y = 0;
    self->first_row = 0;
    self->vt_scroll_top = 0;
    self->vt_scroll_end = (uint16_t)(scroll_area->height_in_tiles - 1);
    self->osc_command = 0;
    self->in_osc_command = false;
    set_all_tiles(self, Target::scroll_area, false);
    if (status_bar != nullptr) {
        set_all_tiles(self, Target::status_bar, false);
    }
    // Cell row 0, where the cursor starts, is shown on the bottom screen row.
    common_hal_displayio_tilegrid_set_top_left(scroll_area, 0, 1);
}

size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len,
                                            int *errcode) {
    (void)errcode;
    if (self->scroll_area.get() == nullptr) {
        return len;
    }
    const uint8_t *end = data + len;
    const uint8_t *i = data;
    uint16_t start_y = self->cursor_y;
    while (i < end) {
        const uint8_t *next;
        ql_uint_t ch = decode_char(i, end, &next);
        i = next;
        if (self->in_osc_command) {
            if (ch == kEsc && i < end && *i == '\\') {
                self->in_osc_command = false;
                self->status_x = 0;
                self->status_y = 0;
                i++;
            } else {
                title_char(self, ch);
            }
            continue;
        }
        if (ch >= 0x20) {
            set_tile(self, Target::scroll_area, ch, true);
        } else {
            switch (ch) {
                case '\n':
                    self->cursor_y = (uint16_t)(self->cursor_y + 1);
                    break;
                case '\r':
                    self->cursor_x = 0;
                    break;
                case '\b':
                    if (self->cursor_x > 0) {
                        self->cursor_x--;
                    }
                    break;
                case '\t':
                    // Four spaces, not a tab stop.
                    for (int k = 0; k < 4; k++) {
                        set_tile(self, Target::scroll_area, ' ', true);
                    }
                    break;
                case kEsc:
                    i = escape_sequence(self, i, end, &start_y);
                    break;
                default:
                    break;
            }
        }
        wrap_and_scroll(self, &start_y);
    }
    return len;
}

uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self) {
    return self->cursor_x;
}

uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self) {
    return self->cursor_y;
}

bool common_hal_terminalio_terminal_ready_to_tx(terminalio_terminal_obj_t *self) {
    return self->scroll_area.get() != nullptr;
}

void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self) {
    if (self->status_bar.get() != nullptr && cell_count(self->status_bar.get()) != 0) {
        set_all_tiles(self, Target::status_bar, true);
    }
}

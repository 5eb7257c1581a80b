// Parsing of bitmap font files and reading of their glyphs.  The file comes
// from the drive, so every size, count and offset is held to the section
// that contains it before anything is read or allocated from it.
#include "shared-module/lvfontio/font_file.h"

#include <cstring>

namespace {

// Turns a sectioned font into an lvfontio_layout_t and answers glyph queries from it.
// lvfontio_parse steps from section to section by their sizes; the head data must come before the
// glyf data, because survey_widths needs the field widths to step from record to record.
// Afterwards a caller maps a code point with lvfontio_glyph_id, passes the id to
// lvfontio_read_glyph and passes the filled glyph to lvfontio_read_glyph_pixels. The calls share
// nothing but the source and the layout, and the last two each start a new bit_reader_t at the
// first byte of a record.
constexpr uint32_t kSectionHeader = 8;
constexpr uint32_t kHeadBytes = 35;
constexpr uint32_t kCmapSubtableBytes = 16;
constexpr uint32_t kMaxCellWidth = 255;
// A field is returned in a uint32_t, so a wider one would lose its top bits in bit_reader_t::read.
constexpr uint8_t kMaxFieldBits = 32;
constexpr uint8_t kMaxBitsPerPixel = 8;

// Assembled byte by byte, so neither the alignment of p nor the byte order of the processor
// matters.
uint16_t le16(const uint8_t *p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

bool read_at(const lvfontio_source_t *source, uint32_t offset, void *buf, size_t len) {
    return source->read_at(source->context, offset, buf, len);
}

// A stream of bits from `offset` on, most significant bit of each byte first,
// that may not read past `end`.
struct bit_reader_t {
    const lvfontio_source_t *source;
    uint32_t offset;  // of the next byte to load
    uint32_t end;
    // The byte loaded last; its low bits_left bits have not been handed out yet.
    uint8_t byte;
    uint8_t bits_left;

    // Takes n bits, at most 32, as an unsigned number. With the byte 0xB4 (10110100), read(3)
    // gives 5 and a following read(5) gives 20. A width of 0 yields 0 without touching the source,
    // and on failure *value is left unset.
    bool read(uint8_t n, uint32_t *value) {
        uint32_t result = 0;
        for (uint8_t i = 0; i < n; i++) {
            if (bits_left == 0) {
                // The bound is tested before the read, so a reader never loads a byte of the next
                // section.
                if (offset >= end || !read_at(source, offset, &byte, 1)) {
                    return false;
                }
                offset++;
                bits_left = 8;
            }
            bits_left--;
            result = (result << 1) | ((byte >> bits_left) & 1);
        }
        *value = result;
        return true;
    }
};

// Reads the low `bits` bits as two's complement. With 4 bits, 0xE becomes 0xE ^ 8 = 6, then 6 - 8
// = -2, while 5 becomes 13 - 8 = 5.
int32_t sign_extend(uint32_t value, uint8_t bits) {
    // A width of 0 would make the shift below invalid, and a 32-bit value already has its sign in
    // place.
    if (bits == 0 || bits >= 32) {
        return (int32_t)value;
    }
    uint32_t sign = 1u << (bits - 1);
    return (int32_t)((value ^ sign) - sign);
}

// The five fields that open a glyph record.
bool read_glyph_fields(bit_reader_t *bits, const lvfontio_header_t *h, lvfontio_glyph_t *glyph) {
    // The reads below follow the order of the fields in the record: advance, x, y, width, height.
    // Swapping two of them would misread every field after the swap. x and y go through locals
    // because they are signed, while the advance and the box size are not.
    uint32_t x, y;
    if (!bits->read(h->glyph_advance_bits, &glyph->advance) || !bits->read(h->glyph_bbox_xy_bits, &x) ||
        !bits->read(h->glyph_bbox_xy_bits, &y) || !bits->read(h->glyph_bbox_wh_bits, &glyph->box_width) ||
        !bits->read(h->glyph_bbox_wh_bits, &glyph->box_height)) {
        return false;
    }
    glyph->box_x = sign_extend(x, h->glyph_bbox_xy_bits);
    glyph->box_y = sign_extend(y, h->glyph_bbox_xy_bits);
    return true;
}

// Pixels are packed without padding between rows, so the size is a plain product: a box of 10 by
// 12 at 2 bits per pixel takes 240 bits.
uint64_t pixel_bits(const lvfontio_header_t *h, const lvfontio_glyph_t *glyph) {
    return (uint64_t)glyph->box_width * glyph->box_height * h->bits_per_pixel;
}

bool parse_head(const lvfontio_source_t *source, uint32_t start, uint32_t size, lvfontio_header_t *h) {
    uint8_t head[kHeadBytes];
    // The section must hold at least 8 + 35 = 43 bytes, and longer ones are accepted with the rest
    // ignored.
    if (size < kSectionHeader + kHeadBytes || !read_at(source, start + kSectionHeader, head, kHeadBytes)) {
        return false;
    }
    // Offsets in the section, less the eight bytes before the data.
    h->font_size = le16(head + 14 - 8);
    h->ascent = le16(head + 16 - 8);
    h->default_advance_width = le16(head + 30 - 8);
    h->index_to_loc_format = head[34 - 8];
    h->bits_per_pixel = head[37 - 8];
    h->glyph_bbox_xy_bits = head[38 - 8];
    h->glyph_bbox_wh_bits = head[39 - 8];
    h->glyph_advance_bits = head[40 - 8];
    // The advance occurs once, the xy and wh widths twice each. With all widths at the limit of 32
    // the sum is 160, so once the checks below have passed it fits the uint8_t it is stored in.
    uint32_t header_bits = h->glyph_advance_bits + 2u * (h->glyph_bbox_xy_bits + h->glyph_bbox_wh_bits);
    // Fields wider than a word, records of no bits (they would never move
    // on) and pixels of more than a byte are not fonts this reader serves.
    if (h->glyph_advance_bits > kMaxFieldBits || h->glyph_bbox_xy_bits > kMaxFieldBits ||
        h->glyph_bbox_wh_bits > kMaxFieldBits || header_bits == 0 || h->bits_per_pixel == 0 ||
        h->bits_per_pixel > kMaxBitsPerPixel || h->font_size == 0) {
        return false;
    }
    h->glyph_header_bits = (uint8_t)header_bits;
    // Rounded up to whole bytes: 26 header bits give (26 + 7) / 8 = 4.
    h->glyph_header_bytes = (uint8_t)((header_bits + 7) / 8);
    return true;
}

// The bytes a range's lookup data takes.
uint32_t range_data_bytes(const lvfontio_cmap_range_t *range) {
    // Format 0 has one byte per entry and format 3 has two. Format 2 computes its ids from the
    // code point alone and so has no data to check.
    switch (range->format_type) {
        case 0:
            return range->entries_count;
        case 3:
            return 2u * range->entries_count;
        default:
            return 0;
    }
}

bool parse_cmap(const lvfontio_source_t *source, uint32_t start, uint32_t size, lvfontio_layout_t *layout,
                lvfontio_cmap_range_t *(*allocate_ranges)(void *, size_t), void *allocate_context,
                bool *no_memory) {
    uint8_t count_bytes[4];
    if (size < kSectionHeader + 4 || !read_at(source, start + kSectionHeader, count_bytes, 4)) {
        return false;
    }
    uint32_t count = le32(count_bytes);
    // Dividing the room left, rather than multiplying the count, keeps a huge count from
    // overflowing. A section of 44 bytes has (44 - 12) / 16 = 2 subtables at most. The second
    // limit is there because cmap_range_count is 16 bits wide.
    if (count > (size - kSectionHeader - 4) / kCmapSubtableBytes || count > UINT16_MAX) {
        return false;
    }
    // Allocated for the full count, before it is known how many subtables will be kept.
    layout->cmap_ranges = allocate_ranges(allocate_context, count);
    if (layout->cmap_ranges == nullptr && count > 0) {
        *no_memory = true;
        return false;
    }
    // Counts the ranges stored so far. It also serves as the write index, so the kept ranges stay
    // adjacent when a subtable is skipped.
    layout->cmap_range_count = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t sub[kCmapSubtableBytes];
        if (!read_at(source, start + kSectionHeader + 4 + i * kCmapSubtableBytes, sub, kCmapSubtableBytes)) {
            return false;
        }
        lvfontio_cmap_range_t range;
        uint32_t data_offset = le32(sub);
        range.range_start = le32(sub + 4);
        // The file stores a length; adding it to the start gives the exclusive end that
        // lvfontio_glyph_id compares with.
        range.range_end = range.range_start + le16(sub + 8);
        range.glyph_offset = le16(sub + 10);
        range.entries_count = le16(sub + 12);
        range.format_type = sub[14];
        // A subtable of another format is dropped without failing the font; its characters are
        // then simply not found through it.
        if (range.format_type != 0 && range.format_type != 2 && range.format_type != 3) {
            continue;
        }
        uint32_t data_bytes = range_data_bytes(&range);
        // data_offset counts from the start of the section. It is compared with size first, so
        // that size - data_offset cannot wrap below zero.
        if (data_bytes > 0 && (data_offset > size || data_bytes > size - data_offset)) {
            return false;
        }
        range.data_offset = start + data_offset;
        layout->cmap_ranges[layout->cmap_range_count++] = range;
    }
    return true;
}

// Walks the records that follow the glyf tag and derives the cell width and
// the cells needed to hold every glyph once.
bool survey_widths(const lvfontio_source_t *source, uint32_t start, uint32_t size, lvfontio_layout_t *layout) {
    const lvfontio_header_t *h = &layout->header;
    uint32_t widest = 0;
    // The first two distinct nonzero advances, in order of appearance, with the number of glyphs
    // of each in counts.
    uint32_t widths[2] = {0, 0};
    uint32_t counts[2] = {0, 0};
    bool more_widths = false;
    uint32_t offset = start + kSectionHeader;
    uint32_t end = start + size;
    // At most max_cid - 1 records are visited. The test for max_cid > 0 must come first, since 0 -
    // 1 would wrap to a huge limit.
    for (uint32_t i = 0; layout->max_cid > 0 && i < layout->max_cid - 1 && offset < end; i++) {
        bit_reader_t bits = {source, offset, end, 0, 0};
        lvfontio_glyph_t glyph;
        if (!read_glyph_fields(&bits, h, &glyph)) {
            // A record that cannot be read ends the walk but not the parse; the widths seen up to
            // here are used.
            break;
        }
        uint64_t record_bits = h->glyph_header_bits + pixel_bits(h, &glyph);
        // Each record starts on a byte boundary. With 24 header bits and a 5 by 7 box at 1 bit per
        // pixel, 59 bits round up to 8 bytes. The sum is 64-bit so that it can be compared with
        // end before it is narrowed.
        uint64_t next = (uint64_t)offset + (record_bits + 7) / 8;
        if (next > end) {
            break;
        }
        offset = (uint32_t)next;
        uint32_t advance = glyph.advance;
        widest = advance > widest ? advance : widest;
        // Glyphs without an advance do not influence the cell width or the number of slots.
        if (advance == 0) {
            continue;
        }
        if (widths[0] == 0 || widths[0] == advance) {
            widths[0] = advance;
            counts[0]++;
        } else if (widths[1] == 0 || widths[1] == advance) {
            widths[1] = advance;
            counts[1]++;
        } else {
            more_widths = true;
        }
    }
    uint32_t cell_width;
    uint32_t slots;
    // A width given in the header wins over anything the walk found, and one slot is then reserved
    // per glyph id.
    if (h->default_advance_width != 0) {
        cell_width = h->default_advance_width;
        slots = layout->max_cid;
    } else if (more_widths) {
        // With three or more widths no half and full pair can be formed, so the widest glyph sets
        // the cell.
        cell_width = widest;
        slots = layout->max_cid;
    } else if (widths[1] != 0) {
        // An index, not a width, because either of the two may have appeared first in the file.
        int larger = widths[1] > widths[0] ? 1 : 0;
        cell_width = widths[larger] / 2;
        // A glyph of the larger width takes two cells. With 95 glyphs of width 8 and 100 of width
        // 16, the cell is 8 pixels wide and 2 * 100 + 95 = 295 slots are wanted.
        slots = 2 * counts[larger] + counts[1 - larger];
    } else {
        cell_width = widths[0];
        slots = counts[0];
    }
    // A cell wider than 255 pixels is refused whether derived or given: the
    // glyph cache could not hold a useful number of such cells.
    if (cell_width > kMaxCellWidth) {
        return false;
    }
    // The width is still 0 when no glyph with a nonzero advance was seen. Both results are raised
    // to at least 1, so users of the layout never get an empty cell or an empty cache.
    layout->cell_width = (uint16_t)(cell_width == 0 ? 1 : cell_width);
    layout->slots_wanted = slots == 0 ? 1 : slots;
    return true;
}

enum section_bit : uint8_t { HEAD = 1, CMAP = 2, LOCA = 4, GLYF = 8, ALL = 15 };

} // namespace

// Starts from an empty layout and fills it as sections turn up. The walk stops once all four are
// found, so whatever follows them is not read. A section with an unknown tag is stepped over by
// its size.
lvfontio_parse_result_t lvfontio_parse(const lvfontio_source_t *source, lvfontio_layout_t *layout,
                                       lvfontio_cmap_range_t *(*allocate_ranges)(void *, size_t),
                                       void *allocate_context) {
    *layout = lvfontio_layout_t{};
    uint8_t found = 0;
    uint32_t start = 0;
    uint32_t loca_size = 0;
    bool no_memory = false;
    while (found != ALL) {
        uint8_t section[kSectionHeader];
        // A failed read is taken as the end of the font; whether that is an error depends on what
        // has been found by then.
        if (!read_at(source, start, section, kSectionHeader)) {
            break;
        }
        uint32_t size = le32(section);
        if (size == 0) {
            break;
        }
        // The size includes its own header. A smaller value would restart the walk inside the
        // header just read.
        if (size < kSectionHeader) {
            return lvfontio_parse_result_t::invalid;
        }
        const uint8_t *tag = section + 4;
        if (memcmp(tag, "head", 4) == 0) {
            if (!parse_head(source, start, size, &layout->header)) {
                return lvfontio_parse_result_t::invalid;
            }
            found |= HEAD;
        } else if (memcmp(tag, "cmap", 4) == 0) {
            if (!parse_cmap(source, start, size, layout, allocate_ranges, allocate_context, &no_memory)) {
                return no_memory ? lvfontio_parse_result_t::no_memory : lvfontio_parse_result_t::invalid;
            }
            found |= CMAP;
        } else if (memcmp(tag, "loca", 4) == 0) {
            uint8_t count[4];
            if (size < kSectionHeader + 4 || !read_at(source, start + kSectionHeader, count, 4)) {
                return lvfontio_parse_result_t::invalid;
            }
            layout->max_cid = le32(count);
            layout->loca_table_offset = start + kSectionHeader + 4;
            loca_size = size - kSectionHeader - 4;
            found |= LOCA;
        } else if (memcmp(tag, "glyf", 4) == 0) {
            // The survey needs the record layout and the glyph count.
            if ((found & (HEAD | LOCA)) != (HEAD | LOCA)) {
                return lvfontio_parse_result_t::invalid;
            }
            // Points at the section header, not at the first record, because the glyph offsets in
            // the loca table are added to this position.
            layout->glyf_table_offset = start;
            layout->glyf_table_size = size;
            if (!survey_widths(source, start, size, layout)) {
                return lvfontio_parse_result_t::invalid;
            }
            found |= GLYF;
        }
        // Prevents start from wrapping round to the beginning, which could make the walk repeat.
        if (size > UINT32_MAX - start) {
            break;
        }
        start += size;
    }
    if (found != ALL) {
        return lvfontio_parse_result_t::invalid;
    }
    uint32_t entry_bytes = layout->header.index_to_loc_format == 1 ? 4 : 2;
    // Checked only here because loca may precede head, and the entry size is not known before head
    // is read. With 100 bytes of 2-byte entries, up to 50 ids pass. lvfontio_read_glyph relies on
    // this when it indexes the table.
    if (layout->max_cid > loca_size / entry_bytes) {
        return lvfontio_parse_result_t::invalid;
    }
    return lvfontio_parse_result_t::ok;
}

// The first range that contains the code point decides: if it has no glyph for it, later ranges
// are not tried. A failed read gives -1 just like a missing character.
int32_t lvfontio_glyph_id(const lvfontio_source_t *source, const lvfontio_layout_t *layout, uint32_t codepoint) {
    for (uint16_t i = 0; i < layout->cmap_range_count; i++) {
        const lvfontio_cmap_range_t *range = &layout->cmap_ranges[i];
        if (codepoint < range->range_start || codepoint >= range->range_end) {
            continue;
        }
        uint32_t delta = codepoint - range->range_start;
        int32_t id = -1;
        if (range->format_type == 2) {
            id = (uint16_t)(range->glyph_offset + delta);
        } else if (range->format_type == 0) {
            uint8_t entry;
            if (delta >= range->entries_count || !read_at(source, range->data_offset + delta, &entry, 1)) {
                return -1;
            }
            id = range->glyph_offset + entry;
        } else if (range->format_type == 3) {
            // Searches a list of 16-bit distances from range_start, one read per entry; the
            // position of the match gives the id. With range_start 0x4E00, entries 0, 3, 7 and
            // glyph_offset 10, the code point 0x4E03 matches at k = 1 and gets id 11.
            for (uint16_t k = 0; k < range->entries_count; k++) {
                uint8_t entry[2];
                if (!read_at(source, range->data_offset + 2u * k, entry, 2)) {
                    return -1;
                }
                if (le16(entry) == (uint16_t)delta) {
                    id = range->glyph_offset + k;
                    break;
                }
            }
        }
        // Covers all formats, so an id that is returned is always below max_cid and acceptable to
        // lvfontio_read_glyph.
        if (id < 0 || (uint32_t)id >= layout->max_cid) {
            return -1;
        }
        return id;
    }
    return -1;
}

bool lvfontio_read_glyph(const lvfontio_source_t *source, const lvfontio_layout_t *layout, uint32_t id,
                         lvfontio_glyph_t *glyph) {
    if (id >= layout->max_cid) {
        return false;
    }
    uint32_t record;
    if (layout->header.index_to_loc_format == 1) {
        uint8_t entry[4];
        if (!read_at(source, layout->loca_table_offset + 4 * id, entry, 4)) {
            return false;
        }
        record = le32(entry);
    } else {
        uint8_t entry[2];
        if (!read_at(source, layout->loca_table_offset + 2 * id, entry, 2)) {
            return false;
        }
        record = le16(entry);
    }
    // The entry comes from the file, so it is held to the section before it is turned into an
    // absolute offset.
    if (record >= layout->glyf_table_size) {
        return false;
    }
    uint32_t offset = layout->glyf_table_offset + record;
    uint32_t end = layout->glyf_table_offset + layout->glyf_table_size;
    bit_reader_t bits = {source, offset, end, 0, 0};
    if (!read_glyph_fields(&bits, &layout->header, glyph)) {
        return false;
    }
    uint64_t total_bits = layout->header.glyph_header_bits + pixel_bits(&layout->header, glyph);
    // Checks header and pixels together, so a record cut off by the end of the section is refused
    // before a caller draws part of it.
    if ((total_bits + 7) / 8 > end - offset) {
        return false;
    }
    // The pixels may begin in the middle of a byte, so the glyph keeps the start of its record and
    // the bit position separately.
    glyph->pixels_offset = offset;
    glyph->pixels_bit = layout->header.glyph_header_bits;
    return true;
}

bool lvfontio_read_glyph_pixels(const lvfontio_source_t *source, const lvfontio_layout_t *layout,
                                const lvfontio_glyph_t *glyph,
                                void (*draw)(void *context, uint32_t x, uint32_t y, uint32_t value),
                                void *draw_context) {
    const lvfontio_header_t *h = &layout->header;
    uint32_t end = layout->glyf_table_offset + layout->glyf_table_size;
    bit_reader_t bits = {source, glyph->pixels_offset, end, 0, 0};
    uint32_t skipped;
    // A reader can start only on a byte boundary, so the five header fields are read again and
    // thrown away to reach the first pixel bit.
    if (!bits.read(h->glyph_advance_bits, &skipped) || !bits.read(h->glyph_bbox_xy_bits, &skipped) ||
        !bits.read(h->glyph_bbox_xy_bits, &skipped) || !bits.read(h->glyph_bbox_wh_bits, &skipped) ||
        !bits.read(h->glyph_bbox_wh_bits, &skipped)) {
        return false;
    }
    for (uint32_t row = 0; row < glyph->box_height; row++) {
        for (uint32_t col = 0; col < glyph->box_width; col++) {
            uint32_t value;
            if (!bits.read(h->bits_per_pixel, &value)) {
                return false;
            }
            // Coordinates are relative to the glyph's box; applying box_x and box_y is left to the
            // callback.
            draw(draw_context, col, row, value);
        }
    }
    return true;
}

// fontio.Glyph, a named-tuple type in static storage, filled before main.
#include "shared-bindings/fontio/Glyph.h"

#include "py/objnamedtuple.h"

namespace {

// Lays out a named-tuple type in a raw static buffer, fills it during static initialisation, and
// creates glyphs by calling that type's constructor with eight positional values.
constexpr size_t kGlyphFields = 8;

// The field names follow the struct, so their room is added to its size; a plain byte array also
// needs the alignment stated.
alignas(ql_obj_namedtuple_type_t) uint8_t glyph_storage[sizeof(ql_obj_namedtuple_type_t) + kGlyphFields * sizeof(qstr)];

int glyph_init(void) {
    static const qstr fields[kGlyphFields] = {QL_QSTR_bitmap, QL_QSTR_tile_index, QL_QSTR_width,   QL_QSTR_height,
                                              QL_QSTR_dx,     QL_QSTR_dy,         QL_QSTR_shift_x, QL_QSTR_shift_y};
    ql_obj_namedtuple_type_t *o = reinterpret_cast<ql_obj_namedtuple_type_t *>(glyph_storage);
    o->n_fields = kGlyphFields;
    for (size_t i = 0; i < kGlyphFields; i++) {
        o->fields[i] = fields[i];
    }
    ql_obj_namedtuple_init_type(o, QL_QSTR_Glyph, ql_obj_namedtuple_make_new);
    return 0;
}
// Exists for its initialiser, which runs glyph_init.
const int glyph_ready = glyph_init();

} // namespace

const ql_obj_type_t &fontio_glyph_type = *reinterpret_cast<ql_obj_type_t *>(glyph_storage);

ql_obj_t fontio_glyph_new(const ql_obj_t fields[8]) {
    return ql_obj_namedtuple_make_new(&fontio_glyph_type, kGlyphFields, 0, fields);
}

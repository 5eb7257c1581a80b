// The named-tuple types that describe channel weights: ChannelScale,
// ChannelScaleOffset, ChannelMixer and ChannelMixerOffset, each a
// named-tuple record in static storage filled before main.
#include "shared-bindings/bitmapfilter/channels.h"

// Each array holds the type record followed by room for its field names. The count in the size
// must equal n_fields in the matching row of kinds, or channel_types_init writes past the end. The
// alignment makes the cast to the record type valid.
alignas(ql_obj_namedtuple_type_t) uint8_t
    bitmapfilter_channel_scale_storage[sizeof(ql_obj_namedtuple_type_t) + 3 * sizeof(qstr)];
alignas(ql_obj_namedtuple_type_t) uint8_t
    bitmapfilter_channel_scale_offset_storage[sizeof(ql_obj_namedtuple_type_t) + 6 * sizeof(qstr)];
alignas(ql_obj_namedtuple_type_t) uint8_t
    bitmapfilter_channel_mixer_storage[sizeof(ql_obj_namedtuple_type_t) + 9 * sizeof(qstr)];
alignas(ql_obj_namedtuple_type_t) uint8_t
    bitmapfilter_channel_mixer_offset_storage[sizeof(ql_obj_namedtuple_type_t) + 12 * sizeof(qstr)];

namespace {

struct channel_kind_t {
    uint8_t *storage;
    qstr name;
    size_t n_fields;
    qstr fields[12];
};

// Rows are indexed by the enum value, so they must keep its order. The field order must match the
// slots in weights_layouts.
const channel_kind_t kinds[BITMAPFILTER_CHANNEL_KINDS] = {
    {bitmapfilter_channel_scale_storage, QL_QSTR_ChannelScale, 3, {QL_QSTR_r, QL_QSTR_g, QL_QSTR_b}},
    {bitmapfilter_channel_scale_offset_storage,
     QL_QSTR_ChannelScaleOffset,
     6,
     {QL_QSTR_r, QL_QSTR_g, QL_QSTR_b, QL_QSTR_r_add, QL_QSTR_g_add, QL_QSTR_b_add}},
    {bitmapfilter_channel_mixer_storage,
     QL_QSTR_ChannelMixer,
     9,
     {QL_QSTR_rr, QL_QSTR_rg, QL_QSTR_rb, QL_QSTR_gr, QL_QSTR_gg, QL_QSTR_gb, QL_QSTR_br, QL_QSTR_bg, QL_QSTR_bb}},
    {bitmapfilter_channel_mixer_offset_storage,
     QL_QSTR_ChannelMixerOffset,
     12,
     {QL_QSTR_rr, QL_QSTR_rg, QL_QSTR_rb, QL_QSTR_r_add, QL_QSTR_gr, QL_QSTR_gg, QL_QSTR_gb, QL_QSTR_g_add,
      QL_QSTR_br, QL_QSTR_bg, QL_QSTR_bb, QL_QSTR_b_add}},
};

// Writes the field names into each record, then lets the runtime set up the type with the usual
// named-tuple constructor.
int channel_types_init(void) {
    for (const channel_kind_t &kind : kinds) {
        ql_obj_namedtuple_type_t *o = reinterpret_cast<ql_obj_namedtuple_type_t *>(kind.storage);
        o->n_fields = kind.n_fields;
        for (size_t i = 0; i < kind.n_fields; i++) {
            o->fields[i] = kind.fields[i];
        }
        ql_obj_namedtuple_init_type(o, kind.name, ql_obj_namedtuple_make_new);
    }
    return 0;
}
// Exists for its initialiser, which runs the setup during static initialisation; the value itself
// carries no information.
const int channel_types_ready = channel_types_init();

} // namespace

const ql_obj_type_t *bitmapfilter_channel_type(bitmapfilter_channel_kind_t kind) {
    // Returns a pointer into the static storage, so the type lives as long as the program and
    // callers do not free it.
    return reinterpret_cast<ql_obj_namedtuple_type_t *>(kinds[kind].storage)->type();
}

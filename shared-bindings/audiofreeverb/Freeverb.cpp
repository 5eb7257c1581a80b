// audiofreeverb.Freeverb(*, roomsize=0.5, damp=0.5, pre_filter=None,
// post_filter=None, mix=0.5, buffer_size=512, sample_rate=8000,
// bits_per_sample=16, samples_signed=True, channel_count=1).
#include "shared-bindings/audiofreeverb/Freeverb.h"

#include "py/translate.h"
#include "shared-bindings/audiofilters/effect_binding.h"
#include "shared-bindings/synthio/slot_property.h"

using freeverb_t = audiofreeverb_freeverb_obj_t;

// Runs all the argument checks shown here before allocating, so a refused format leaves no
// half-built object for the finaliser to meet. The common-hal constructor then receives the raw
// parameter objects together with the checked format.
static ql_obj_t audiofreeverb_freeverb_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                const ql_obj_t *all_args) {
    // ARG_format is the index of the first shared format row, so the class's own names must stay
    // in the order of the table and come before it.
    enum { ARG_roomsize, ARG_damp, ARG_pre_filter, ARG_post_filter, ARG_mix, ARG_format };
    // An omitted roomsize, damp or mix arrives as QL_OBJ_NULL, which differs from a passed None.
    // For the two filters, leaving the argument out and passing None are the same.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_roomsize, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_damp, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_pre_filter, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_post_filter, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_mix, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        AUDIO_EFFECT_FORMAT_ARG_ROWS,
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // With five arguments of its own, the class hands over args + 5, which is where buffer_size
    // sits; the helper counts its indexes from there.
    audio_effect_format_t format = audio_effect_format_from_args(args + ARG_format);
    if (!format.samples_signed) {
        ql_raise_ValueError(QL_MSG(samples_signed_must_be_true));
    }
    // This also catches widths the format helper turned into 0: 8 arrives as 8 and 12 as 0, and
    // both are refused. That is why audio_effect_check_bits is not needed here.
    if (format.bits_per_sample != 16) {
        ql_raise_ValueError(QL_MSG(bits_per_sample_must_be_16));
    }
    auto self = ql_obj_malloc_with_finaliser<freeverb_t>(&audiofreeverb_freeverb_type);
    common_hal_audiofreeverb_freeverb_construct(self, args[ARG_roomsize].u_obj, args[ARG_damp].u_obj,
                                                args[ARG_pre_filter].u_obj, args[ARG_post_filter].u_obj,
                                                args[ARG_mix].u_obj, format);
    return QL_OBJ_FROM_PTR(self);
}

// The prefix must match the one given to AUDIO_EFFECT_METHOD_ROWS below, since the rows refer to
// the function objects by pasted names.
AUDIO_EFFECT_METHODS(audiofreeverb_freeverb, freeverb_t, common_hal_audiofreeverb_freeverb_deinit);

// These three stay readable and writable after deinit, unlike the filter properties below.
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiofreeverb_freeverb, freeverb_t, roomsize, roomsize);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiofreeverb_freeverb, freeverb_t, damp, damp);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiofreeverb_freeverb, freeverb_t, mix, mix);

// A filter-chain property: the getter and setter check for deinit.
#define FREEVERB_FILTER_PROPERTY(field)                                                                         \
    static ql_obj_t audiofreeverb_freeverb_get_##field(freeverb_t *self) {                                      \
        return self->field.obj;                                                                                 \
    }                                                                                                           \
    static void audiofreeverb_freeverb_set_##field(freeverb_t *self, ql_obj_t filter) {                         \
        audiofilters_assign_filter_chain(&self->field, filter, self->base.channel_count);                       \
    }                                                                                                           \
    BK_GETSET(audiofreeverb_freeverb_##field##_obj, audiofreeverb_freeverb_get_##field,                         \
              audiofreeverb_freeverb_set_##field)
// Setting a filter passes the effect's own channel count along with the new value, and reading
// returns the object held in the slot.
FREEVERB_FILTER_PROPERTY(pre_filter);
FREEVERB_FILTER_PROPERTY(post_filter);

static const ql_rom_map_elem_t audiofreeverb_freeverb_locals_table[] = {
    AUDIO_EFFECT_METHOD_ROWS(audiofreeverb_freeverb),
    {QL_ROM_QSTR(QL_QSTR_roomsize), QL_ROM_PTR(&audiofreeverb_freeverb_roomsize_obj)},
    {QL_ROM_QSTR(QL_QSTR_damp), QL_ROM_PTR(&audiofreeverb_freeverb_damp_obj)},
    {QL_ROM_QSTR(QL_QSTR_pre_filter), QL_ROM_PTR(&audiofreeverb_freeverb_pre_filter_obj)},
    {QL_ROM_QSTR(QL_QSTR_post_filter), QL_ROM_PTR(&audiofreeverb_freeverb_post_filter_obj)},
    {QL_ROM_QSTR(QL_QSTR_mix), QL_ROM_PTR(&audiofreeverb_freeverb_mix_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiofreeverb_freeverb_locals_dict, audiofreeverb_freeverb_locals_table);

// The accessor flag accompanies the property objects in the locals table, such as roomsize and
// playing.
QL_DEFINE_CONST_OBJ_TYPE(audiofreeverb_freeverb_type, QL_QSTR_freeverb, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiofreeverb_freeverb_make_new, protocol, &audiofreeverb_freeverb_proto, locals_dict,
                         &audiofreeverb_freeverb_locals_dict);

// audiofilters.Filter(*, filter=None, mix=1.0, buffer_size=512,
// sample_rate=8000, bits_per_sample=16, samples_signed=True, channel_count=1).
#include "shared-bindings/audiofilters/Filter.h"

#include "shared-bindings/audiofilters/effect_binding.h"
#include "shared-bindings/synthio/slot_property.h"

// Binds the filter effect to scripts. make_new checks the format, allocates the record and passes
// the filter and mix arguments on as raw objects, so the hal constructor, not this binding, fills
// both. Afterwards mix is an ordinary slot property that works after deinit, whereas filter uses
// the plain getter and setter pair, with writes going to the hal.
static ql_obj_t audiofilters_filter_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ql_obj_t *all_args) {
    enum { ARG_filter, ARG_mix, ARG_format };
    // The two defaults differ on purpose: None is a real value meaning no filter, while null marks
    // mix as omitted.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_filter, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_mix, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        AUDIO_EFFECT_FORMAT_ARG_ROWS,
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    audio_effect_format_t format = audio_effect_format_from_args(args + ARG_format);
    audio_effect_check_bits(format);
    auto self = ql_obj_malloc_with_finaliser<audiofilters_filter_obj_t>(&audiofilters_filter_type);
    // Null may arrive here for mix, so the 1.0 default has to be supplied inside the constructor.
    common_hal_audiofilters_filter_construct(self, args[ARG_filter].u_obj, args[ARG_mix].u_obj, format);
    return QL_OBJ_FROM_PTR(self);
}

AUDIO_EFFECT_METHODS(audiofilters_filter, audiofilters_filter_obj_t, common_hal_audiofilters_filter_deinit);

// Hands back the object kept in the record, so a script gets what was stored there and not a
// description of it.
static ql_obj_t audiofilters_filter_get_filter(audiofilters_filter_obj_t *self) {
    return self->filter.obj;
}
BK_GETSET(audiofilters_filter_filter_obj, audiofilters_filter_get_filter, common_hal_audiofilters_filter_set_filter);

SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiofilters_filter, audiofilters_filter_obj_t, mix, mix);

// The doubled word in audiofilters_filter_filter_obj is the type prefix followed by the property
// name.
static const ql_rom_map_elem_t audiofilters_filter_locals_table[] = {
    AUDIO_EFFECT_METHOD_ROWS(audiofilters_filter),
    {QL_ROM_QSTR(QL_QSTR_filter), QL_ROM_PTR(&audiofilters_filter_filter_obj)},
    {QL_ROM_QSTR(QL_QSTR_mix), QL_ROM_PTR(&audiofilters_filter_mix_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiofilters_filter_locals_dict, audiofilters_filter_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(audiofilters_filter_type, QL_QSTR_Filter, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiofilters_filter_make_new, protocol, &audiofilters_filter_proto, locals_dict,
                         &audiofilters_filter_locals_dict);

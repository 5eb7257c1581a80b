// The audiocore module (RawSample, WaveFile) and the properties every audio
// source shares.
#include "shared-bindings/audiocore/__init__.h"

#include "py/objint.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/audiocore/RawSample.h"
#include "shared-bindings/audiocore/WaveFile.h"
#include "shared-bindings/util/kit.h"

// Implements the properties common to audio sources once, against the header that begins each
// source's record, and publishes the audiocore module. The functions take that header directly;
// the bk_checked_get and bk_checked_set wrappers get it from the Python object. Other types reuse
// the resulting property objects in their own locals tables. Of the three properties, only the
// sample rate can be written.
static ql_obj_t audiosample_get_sample_rate(audiosample_base_t *self) {
    // A 32-bit rate may not fit a small integer, so this conversion is used; the other two values
    // are small enough to skip it.
    return ql_obj_new_int_from_uint(self->sample_rate);
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiosample_get_sample_rate_obj, bk_checked_get<audiosample_get_sample_rate>);

// Only the number changes: nothing is resampled, and consumers read the
// rate when they start the source.
static void audiosample_set_sample_rate(audiosample_base_t *self, ql_obj_t rate_in) {
    // Zero and negative rates raise here, before the stored rate is touched.
    ql_int_t rate = ql_arg_validate_int_min(ql_obj_get_int(rate_in), 1, QL_QSTR_sample_rate);
    // Converting the argument comes between the wrapper's check and this write, so the record is
    // checked again to be live.
    bk_live_after_conversion(self)->sample_rate = (uint32_t)rate;
}
static QL_DEFINE_CONST_FUN_OBJ_2(audiosample_set_sample_rate_obj, bk_checked_set<audiosample_set_sample_rate>);

static ql_obj_t audiosample_get_bits_per_sample(audiosample_base_t *self) {
    return QL_OBJ_NEW_SMALL_INT(self->bits_per_sample);
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiosample_get_bits_per_sample_obj, bk_checked_get<audiosample_get_bits_per_sample>);

static ql_obj_t audiosample_get_channel_count(audiosample_base_t *self) {
    return QL_OBJ_NEW_SMALL_INT(self->channel_count);
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiosample_get_channel_count_obj, bk_checked_get<audiosample_get_channel_count>);

// These three are not static, unlike the function objects above, because the header declares them
// for the tables of other audio types.
BK_PROPERTY_GETSET(audiosample_sample_rate_obj, &audiosample_get_sample_rate_obj, &audiosample_set_sample_rate_obj);
BK_PROPERTY_GETTER(audiosample_bits_per_sample_obj, &audiosample_get_bits_per_sample_obj);
BK_PROPERTY_GETTER(audiosample_channel_count_obj, &audiosample_get_channel_count_obj);

static const ql_rom_map_elem_t audiocore_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_audiocore)},
    {QL_ROM_QSTR(QL_QSTR_RawSample), QL_ROM_PTR(&audiocore_rawsample_type)},
    {QL_ROM_QSTR(QL_QSTR_WaveFile), QL_ROM_PTR(&audiocore_wavefile_type)},
};
BK_DEFINE_MODULE(audiocore, audiocore_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_audiocore, ql_module_audiocore);

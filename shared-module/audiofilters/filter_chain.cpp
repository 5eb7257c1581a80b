// The filter chain of Filter, Echo and Freeverb.
#include "shared-module/audiofilters/filter_chain.h"

#include "py/misc.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/synthio/Biquad.h"

// Runs a sample through zero or more biquads in series, each with its own history per channel.
// Assignment checks the whole argument and allocates before it changes the chain, so a raise
// leaves the old filter in place. The owner then ticks the chain for each chunk and passes samples
// through it. Assignments to one chain must all use the same channel count, as it fixes the
// history layout.
void audiofilters_assign_filter_chain(audiofilters_filter_chain_t *chain, ql_obj_t filter, uint8_t channels) {
    size_t len = 0;
    ql_obj_t *items = nullptr;
    if (ql_obj_is_type(filter, &ql_type_tuple)) {
        ql_obj_tuple_get(filter, &len, &items);
        for (size_t i = 0; i < len; i++) {
            if (!ql_obj_is_type(items[i], &synthio_biquad_type)) {
                ql_raise_TypeError_varg(QL_MSG(arg_in_must_be_of_type), QL_QSTR_object, QL_QSTR_filter,
                                        QL_QSTR_Biquad, (qstr)ql_obj_get_type(items[i])->name);
            }
        }
    } else if (ql_obj_is_type(filter, &synthio_biquad_type)) {
        len = 1;
    } else if (filter != ql_const_none) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type_or), QL_QSTR_filter, QL_QSTR_Biquad, QL_QSTR_tuple,
                                (qstr)ql_obj_get_type(filter)->name);
    }
    // The new histories are complete before the chain points at them, and
    // the fields change together between two pulls (the audio thread runs
    // only while this thread waits in the kernel).
    size_t count = len * channels;
    biquad_filter_state *states = nullptr;
    if (count != 0) {
        states = static_cast<biquad_filter_state *>(
            m_malloc_helper(m_checked_size(count, sizeof(biquad_filter_state)), M_MALLOC_FLAG_RAISE));
        // When a stereo chain grows from 2 biquads to 3, count is 6 and keep is 4; shrinking to 1
        // keeps the first 2 entries.
        size_t keep = chain->objs_len * channels < count ? chain->objs_len * channels : count;
        for (size_t i = 0; i < keep; i++) {
            states[i] = chain->states[i];
        }
    }
    chain->obj = filter;
    // A lone Biquad is reached through the address of `obj` in this record, so a chain copied
    // elsewhere would still point back here.
    chain->objs = len == 0 ? nullptr : items != nullptr ? items : &chain->obj;
    chain->objs_len = (uint32_t)len;
    chain->states = states;
}

void audiofilters_reset_filter_chain(audiofilters_filter_chain_t *chain, uint8_t channels) {
    for (uint32_t i = 0; chain->states && i < chain->objs_len * channels; i++) {
        synthio_biquad_filter_reset(&chain->states[i]);
    }
}

void audiofilters_tick_filter_chain(audiofilters_filter_chain_t *chain) {
    for (uint32_t j = 0; j < chain->objs_len; j++) {
        common_hal_synthio_biquad_tick(audiofilters_chain_biquad(chain, j));
    }
}

int32_t audiofilters_process_filter_chain(audiofilters_filter_chain_t *chain, uint8_t channels, uint8_t channel,
                                          int32_t sample) {
    // Each biquad filters the output of the one before, so tuple order matters; in stereo, biquad
    // 1 of channel 1 uses history 3. An empty chain returns the sample unchanged.
    for (uint32_t j = 0; j < chain->objs_len; j++) {
        sample = synthio_biquad_filter_sample(audiofilters_chain_biquad(chain, j),
                                              &chain->states[j * channels + channel], sample);
    }
    return sample;
}

void audiofilters_deinit_filter_chain(audiofilters_filter_chain_t *chain) {
    chain->obj = ql_const_none;
    chain->objs = nullptr;
    chain->objs_len = 0;
    chain->states = nullptr;
}

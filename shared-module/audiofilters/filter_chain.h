// The filter chain: how an effect holds a `filter` parameter that is None,
// one synthio.Biquad or a tuple of them, with one filter history per biquad
// and channel.  Filter runs its chain on whole blocks; Echo and Freeverb
// pass single samples through theirs.
#pragma once
#include "shared-module/synthio/Biquad.h"

struct audiofilters_filter_chain_t {
    ql_obj_t obj;                         // what was given: None, a Biquad or the tuple
    ql_ptr<ql_obj_t> objs;                // the biquads: the tuple's items, or `obj` itself
    uint32_t objs_len;
    ql_ptr<biquad_filter_state> states;   // biquad j, channel c at j * channels + c; never scanned
};

// Validates `filter` (TypeError, the chain unchanged, for anything but None,
// a Biquad or a tuple of Biquads) and installs it.  Histories kept by index
// carry over; new ones start cleared.
void audiofilters_assign_filter_chain(audiofilters_filter_chain_t *chain, ql_obj_t filter, uint8_t channels);
void audiofilters_reset_filter_chain(audiofilters_filter_chain_t *chain, uint8_t channels);
// Brings every biquad's coefficients up to date for the chunk.
void audiofilters_tick_filter_chain(audiofilters_filter_chain_t *chain);
int32_t audiofilters_process_filter_chain(audiofilters_filter_chain_t *chain, uint8_t channels, uint8_t channel,
                                          int32_t sample);
void audiofilters_deinit_filter_chain(audiofilters_filter_chain_t *chain);

inline synthio_biquad_t *audiofilters_chain_biquad(const audiofilters_filter_chain_t *chain, uint32_t j) {
    return ql_obj_to_ptr<synthio_biquad_t>(chain->objs[j]);
}

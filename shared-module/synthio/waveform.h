// Waveform tables: 16-bit signed arrays that notes, synthesizers and LFOs
// play.  The owner keeps the array object and reads its buffer again each
// time it plays it, so an array resized since it was assigned is read
// where it now lives, never where it was.
#pragma once
#include <cstdint>

#include "py/obj.h"

constexpr uint32_t kSynthioWaveformMaxLength = 16384;

struct synthio_waveform_t {
    const int16_t *data;
    uint32_t len;  // entries, 2..16384
};

extern const int16_t synthio_square_wave[2];
extern const int16_t synthio_triangle[4];

// Checks a waveform argument (None passes): a readable buffer of type code
// 'h' holding 2..16384 entries; errors name `name`.
void synthio_synth_parse_waveform(ql_obj_t obj, qstr name);
// The table the object holds now, or `fallback` for None and for an array
// that no longer holds a usable table.
synthio_waveform_t synthio_waveform_read(ql_obj_t obj, synthio_waveform_t fallback);

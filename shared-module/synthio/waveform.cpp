// Waveform tables: checking an assignment and reading the table at use.
#include "shared-module/synthio/waveform.h"

#include "py/argcheck.h"
#include "py/heldbuffer.h"
#include "py/runtime.h"
#include "py/translate.h"

// Provides two built-in tables and two ways to reach a caller's array. Parsing raises on an
// unsuitable object when it is assigned, while reading never rejects: it returns the fallback or a
// shortened view, since the array may have changed in between.
const int16_t synthio_square_wave[2] = {-32768, 32767};
const int16_t synthio_triangle[4] = {0, 32767, 0, -32767};

void synthio_synth_parse_waveform(ql_obj_t obj, qstr name) {
    if (obj == ql_const_none) {
        return;
    }
    ql_buffer_info_t info;
    ql_get_buffer_raise(obj, &info, QL_BUFFER_READ);
    if (info.typecode != 'h') {
        ql_raise_ValueError_varg(QL_MSG(synthio_waveform_type), name);
    }
    ql_arg_validate_length_range(info.len / 2, 2, kSynthioWaveformMaxLength, name);
}

synthio_waveform_t synthio_waveform_read(ql_obj_t obj, synthio_waveform_t fallback) {
    ql_buffer_info_t info;
    if (obj == ql_const_none || !ql_buffer_ask(obj, &info, QL_BUFFER_READ) || info.typecode != 'h') {
        return fallback;
    }
    size_t len = info.len / 2;
    if (len < 2) {
        return fallback;
    }
    // Keeps positions in 16.16 form within 2^30, so adding a rate can't overflow.
    if (len > kSynthioWaveformMaxLength) {
        len = kSynthioWaveformMaxLength;
    }
    return {static_cast<const int16_t *>(info.buf), (uint32_t)len};
}

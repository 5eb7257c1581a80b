// Fuzz target: arbitrary bytes as a WAV file.  The first byte chooses the
// buffer: zero, the reader's own; otherwise a program's buffer of 8 to 1024
// bytes in steps of 8.  The rest is the file, read through an in-memory
// stream; the sample is then pulled, as one channel and as two, until it
// ends or for a bounded number of chunks, and rewound between the passes.
// Only the reader's own refusals may end an input.
#include "extmod/vfs.h"
#include "py/objarray.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/WaveFile.h"
#include "shared-bindings/audiocore/__init__.h"
#include "tests/fuzz/stdlib/fuzz_driver.h"

// The reader opens paths through the drive, which this program has not; it
// is only ever given a stream.
ql_obj_t ql_vfs_open(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    ql_raise_OSError(2);
}

const ql_obj_type_t *const fuzz_allowed_exceptions[] = {
    &ql_type_ValueError,  // not a WAV file, or a format it does not play
    &ql_type_OSError,     // a header cut short, or a chunk that seeks past the end
    nullptr,
};

void fuzz_one(const uint8_t *data, size_t size) {
    if (size < 1) {
        return;
    }
    ql_obj_t file = ql_call_function_1(QL_OBJ_FROM_PTR(&ql_type_bytesio), ql_obj_new_bytes(data + 1, size - 1));
    size_t n_args = 1;
    ql_obj_t args[2] = {file, ql_const_none};
    if (data[0] != 0) {
        args[1] = ql_obj_new_bytearray_of_zeros(8u * (1 + data[0] % 128));
        n_args = 2;
    }
    ql_obj_t wave = ql_call_function_n_kw(QL_OBJ_FROM_PTR(&audiocore_wavefile_type), n_args, 0, args);
    for (int pass = 0; pass < 3; pass++) {
        bool single_channel = pass == 1;
        for (uint8_t channel = 0; channel < (single_channel ? 2 : 1); channel++) {
            audiosample_reset_buffer(wave, single_channel, channel);
        }
        for (int pull = 0; pull < 2000; pull++) {
            uint8_t *buffer;
            uint32_t length;
            uint8_t channel = single_channel ? pull & 1 : 0;
            audioio_get_buffer_result_t result = audiosample_get_buffer(wave, single_channel, channel, &buffer, &length);
            if (result == GET_BUFFER_ERROR) {
                break;
            }
            if (length > 0) {
                // The bytes handed out must be readable (the right channel's
                // view starts one sample in).
                volatile uint8_t sink = buffer[0] ^ (channel == 0 ? buffer[length - 1] : 0);
                (void)sink;
            }
            if (result == GET_BUFFER_DONE && (!single_channel || channel == 1)) {
                break;
            }
        }
    }
    common_hal_audioio_wavefile_deinit(ql_obj_to_ptr<audioio_wavefile_obj_t>(wave));
}

// Fuzz target: arbitrary bytes as a MIDI track.  The first byte chooses the
// way in: even, the rest is track data for a MidiTrack (tempo and sample
// rate from the next two bytes); odd, the rest is a whole file for
// from_file, read through an in-memory stream.  The track is then pulled
// (with a tempo change and a rewind on the way) until it ends or for a
// bounded number of chunks.  Only the reader's own refusals may end an
// input; malformed events must never raise.
#include "py/objstr.h"
#include "py/objstringio.h"
#include "extmod/vfs.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/MidiTrack.h"
#include "tests/fuzz/stdlib/fuzz_driver.h"

// audiocore's WaveFile opens paths through the drive, which this program
// has not; no input reaches it.
ql_obj_t ql_vfs_open(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    ql_raise_OSError(2);
}

const ql_obj_type_t *const fuzz_allowed_exceptions[] = {
    &ql_type_ValueError,   // not a format-0 MIDI file
    &ql_type_MemoryError,  // a track length past what the heap holds
    nullptr,
};

static ql_obj_t make_track(const uint8_t *data, size_t size) {
    if (size < 3) {
        return ql_const_none;
    }
    if (data[0] & 1) {
        ql_obj_t file = ql_call_function_1(QL_OBJ_FROM_PTR(&ql_type_bytesio), ql_obj_new_bytes(data + 1, size - 1));
        return ql_call_function_1(QL_OBJ_FROM_PTR(&synthio_from_file_obj), file);
    }
    ql_obj_t args[2] = {ql_obj_new_bytes(data + 3, size - 3), QL_OBJ_NEW_SMALL_INT(data[1] + 1)};
    ql_obj_t track = ql_call_function_n_kw(QL_OBJ_FROM_PTR(&synthio_miditrack_type), 2, 0, args);
    common_hal_synthio_miditrack_set_tempo(ql_obj_to_ptr<synthio_miditrack_obj_t>(track), data[2] * 8u + 1);
    return track;
}

void fuzz_one(const uint8_t *data, size_t size) {
    ql_obj_t track = make_track(data, size);
    if (track == ql_const_none) {
        return;
    }
    for (int pass = 0; pass < 2; pass++) {
        for (int pull = 0; pull < 2000; pull++) {
            uint8_t *buffer;
            uint32_t length;
            if (audiosample_get_buffer(track, false, 0, &buffer, &length) != GET_BUFFER_MORE_DATA) {
                break;
            }
            if (pull == 7) {
                common_hal_synthio_miditrack_set_tempo(ql_obj_to_ptr<synthio_miditrack_obj_t>(track), 1);
            }
        }
        audiosample_reset_buffer(track, false, 0);
    }
    common_hal_synthio_miditrack_get_error_location(ql_obj_to_ptr<synthio_miditrack_obj_t>(track));
    common_hal_synthio_miditrack_deinit(ql_obj_to_ptr<synthio_miditrack_obj_t>(track));
}

// The audio sample protocol: the record every audio source begins with, the
// two operations through which a consumer pulls audio one buffer at a
// time, and the helpers every source and consumer shares.
//
// Buffers hold whole interleaved frames (channel 0 first), 8-bit samples in
// one byte and 16-bit samples in two, little-endian; lengths count bytes.  A
// source decides how much each pull yields, never more than its
// `max_buffer_length`.  Pulls run on the audio output's thread and must not
// allocate on the collected heap.
#pragma once
#include <cstdint>

#include "py/obj.h"

struct audiosample_base_t {
    ql_obj_base_t self;
    uint32_t sample_rate;        // frames per second
    uint32_t max_buffer_length;  // bytes one pull may yield at most
    uint8_t bits_per_sample;     // 8 or 16
    uint8_t channel_count;       // 1 or 2; 0 marks a deinitialised source
    uint8_t samples_signed;      // two's complement, else silence at 0x80 / 0x8000
    bool single_buffer;          // every pull yields the same storage
};

enum audioio_get_buffer_result_t : uint8_t {
    GET_BUFFER_DONE = 0,       // the buffer is the source's last (it may be empty)
    GET_BUFFER_MORE_DATA = 1,  // more buffers follow
    GET_BUFFER_ERROR = 2,      // the source cannot deliver: nothing of this pull is used
};

typedef void (*audiosample_reset_buffer_fun)(ql_obj_t self, bool single_channel_output, uint8_t channel);
typedef audioio_get_buffer_result_t (*audiosample_get_buffer_fun)(ql_obj_t self, bool single_channel_output,
                                                                  uint8_t channel, uint8_t **buffer,
                                                                  uint32_t *buffer_length);
// The source a consumer pulls from at position `index` (a mixer voice, an
// effect's input) into *input, null when nothing is attached there; false
// past the last position.
typedef bool (*audiosample_input_fun)(ql_obj_t self, uint32_t index, ql_obj_t *input);

// The protocol record a source type puts in its protocol slot, named
// `protocol_audiosample`.  Only consumers have `input`: it lets the graph of
// sources be walked, so that no source is ever fed by itself.
struct audiosample_p_t {
    uint16_t name;
    audiosample_reset_buffer_fun reset_buffer;
    audiosample_get_buffer_fun get_buffer;
    audiosample_input_fun input;
    // The source's own pull reads memory alone (its samples, a synthesiser's
    // state): no file, no stream, no code of the program's.
    bool pulls_memory;
};

// The object a source's protocol functions take: the source itself, or the
// native part of an instance of a Python subclass of a source type.
// TypeError for an object that is not a source.  A consumer keeps this
// object, not the instance: it holds the source's buffers between pulls.
ql_obj_t audiosample_source(ql_obj_t sample);
// The header of such an object.
inline audiosample_base_t *audiosample_base(ql_obj_t sample) {
    return ql_obj_to_ptr<audiosample_base_t>(sample);
}

// Puts the source at its start (nothing for a deinitialised source);
// TypeError for an object that is not a source.  Sources pulled inside one
// another go at most 16 deep: a longer chain ends in RuntimeError rather
// than in a stack overflow.
//
// Both operations, called inside another source's pull (a consumer pulling
// its input), never raise what the input raises: the error is reported as
// background work that stopped (a line on the console, from the main
// thread), reset answers false and a pull GET_BUFFER_ERROR, and the
// consumer drops that input alone.  The outermost call raises to the
// caller, and so does the depth limit's error at any depth when the
// program made the call; in the background the consumer that cannot pull
// its input drops it, as it drops one that failed.
bool audiosample_reset_buffer(ql_obj_t sample, bool single_channel_output, uint8_t channel);
// The source's next buffer; a deinitialised source, or one deinitialised
// by code its own pull ran, yields GET_BUFFER_ERROR with a null buffer of
// length 0.  TypeError for an object that is not a
// source.
audioio_get_buffer_result_t audiosample_get_buffer(ql_obj_t sample, bool single_channel_output, uint8_t channel,
                                                   uint8_t **buffer, uint32_t *buffer_length);

// How the thread that pulls in the background ends code a source's pull
// runs there (a read hook that waits or spins) once the source's consumer
// has let go of it, or the source has been deinitialised.
struct audiosample_input_ending {
    // Called on another thread: the thread's code is to end as soon as it
    // runs (a wait ends at once); false when the thread runs no code.
    bool (*end)(void *ctx);
    // Called on the thread, as the input's pull is left: the code has
    // ended, and the rest of the thread's work goes on.  True when that
    // work has itself been ended meanwhile.
    bool (*ended)(void);
};

// Marks the calling thread as one that pulls in the background (an audio
// output's own thread), for the life of the thread, with its means of
// ending an input's code (ctx is passed to `end`).
void audiosample_pull_in_background(const audiosample_input_ending *ending, void *ctx);

// A consumer has let go of its input `input` (a mixer voice stopped or
// given another source).  Code a pull of that input runs on the background
// thread (a read hook that waits or spins) is ended down to that pull, as
// an output's stop ends its own, and the consumer's pull goes on without
// the input: the other inputs play on.
void audiosample_drop_input(ql_obj_t input);

// A consumer's check after it pulled or rewound its input `input`, held in
// `*slot`: the pull may have run program code (a read hook under a file)
// that deinitialised the consumer, stopped it or gave it another input.
// True when the consumer (null for an output, which is no source) is live
// and `*slot` still holds `input`; otherwise the consumer uses nothing of
// that pull and ends its own at once, touching no state the code changed.
bool audiosample_pull_kept(const audiosample_base_t *consumer, const ql_obj_t *slot, ql_obj_t input);

// A consumer's check before it reads on in a buffer that an earlier pull of
// `input` gave it: deinit lets the source's storage (its buffers, the
// program's array it held) go to the collector, so the rest of a buffer
// from a source deinitialised since is never read.  False for no input.
bool audiosample_kept_buffer_readable(ql_obj_t input);

// True when pulling `sample` reads memory alone, its inputs' pulls at any
// depth included, and the chain is within the depth a pull allows: the
// pull runs no code of the program's, waits for nothing and raises
// nothing, so an output may make it while the program is inside native
// work, as a board's DMA plays on.  Raises nothing itself.
bool audiosample_pulls_memory_only(ql_obj_t sample);
bool audiosample_deinited(const audiosample_base_t *self);
// The deinitialised-object error when the source has been deinitialised.
void audiosample_check_for_deinit(const audiosample_base_t *self);
void audiosample_mark_deinit(audiosample_base_t *self);
// True when `sample` is `consumer` or pulls from it, at any depth.
bool audiosample_contains(ql_obj_t sample, const audiosample_base_t *consumer);
// ValueError naming the first format field in which `other` differs from
// the consumer `self`; a one-channel `other` may feed a two-channel `self`
// when `allow_mono_to_stereo`.  Then ValueError when `other` is `self` or
// pulls from it: every consumer checks its input here, so no cycle forms.
// Answers the source as audiosample_source does: the object to keep.
ql_obj_t audiosample_must_match(const audiosample_base_t *self, ql_obj_t other, bool allow_mono_to_stereo);

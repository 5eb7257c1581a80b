// The audio sample protocol's dispatch and format checks.
#include "shared-module/audiocore/__init__.h"

#include "py/objexcept.h"
#include "py/proto.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/util.h"
#include "supervisor/background_callback.h"

// The protocol record; *sample becomes the source its functions take.
static const audiosample_p_t *audiosample_proto(ql_obj_t *sample) {
    return static_cast<const audiosample_p_t *>(ql_proto_get_or_throw(QL_QSTR_protocol_audiosample, sample));
}

ql_obj_t audiosample_source(ql_obj_t sample) {
    audiosample_proto(&sample);
    return sample;
}

namespace {

// Sources pulled inside one another on this thread.  An effect's pull
// keeps two chunks on the stack, so a chain of sources is held to a depth
// that every thread's stack holds with room to raise.
constexpr uint32_t kMaxPullDepth = 16;
thread_local uint32_t pull_depth;
// Set while the depth limit's error unwinds a pull the program made itself:
// no one input of the chain is at fault, so it goes through every consumer
// to the program's call.
thread_local bool chain_too_deep;
// The thread pulls in the background (an output's own thread): no program
// call waits for its pulls.
thread_local bool background_thread;
// How code the background thread runs is ended down to one input's pull.
const audiosample_input_ending *background_ending;
void *background_ending_ctx;

// One pull level for the lifetime of the object; RuntimeError beyond the
// limit.  The levels of a thread form a chain, innermost first.
struct pull_level {
    nlr_jump_callback_node_t node;  // first: the context of its callback
    ql_obj_t input;
    // Inside another source's pull: a consumer's input.
    bool nested;
    // The consumer let go of the input while code its pull ran waited: that
    // code is ended down to this level, and the consumer plays on.
    bool dropped;
    pull_level *outer;
    pull_level(ql_obj_t input, bool nested);
    ~pull_level() {
        nlr_pop_jump_callback(true);
    }
};

thread_local pull_level *top_level;
// The background thread's innermost level, seen from the other threads.
pull_level *background_top;
// Set as a dropped level is left: its code has ended, and the call it ran
// in goes on (the exception that ended the code stops at that level).
thread_local bool dropped_level_left;

bool dropped_outside(const pull_level *level) {
    for (const pull_level *l = level->outer; l != nullptr; l = l->outer) {
        if (l->dropped) {
            return true;
        }
    }
    return false;
}

void set_top(pull_level *level) {
    top_level = level;
    if (background_thread) {
        background_top = level;
    }
}

void leave_pull(void *ctx) {
    auto *level = static_cast<pull_level *>(ctx);
    pull_depth--;
    set_top(level->outer);
    dropped_level_left = false;
    if (level->dropped && !dropped_outside(level)) {
        dropped_level_left = background_ending != nullptr && !background_ending->ended();
    }
}

pull_level::pull_level(ql_obj_t input_in, bool nested_in) : input(input_in), nested(nested_in), dropped(false) {
    if (pull_depth >= kMaxPullDepth) {
        chain_too_deep = !background_thread;
        ql_raise_recursion_depth();
    }
    pull_depth++;
    outer = top_level;
    set_top(this);
    nlr_push_jump_callback(&node, leave_pull);
}

// Runs one operation of a source.  The outermost pull (the output, or the
// program's own play()) lets an exception through to its caller.  Inside
// another source's pull the source is a consumer's input (a mixer voice, an
// effect's source): its exception ends that input alone, so it is reported
// as background work that stopped and the call answers false, and the
// consumer drops the input and plays on.  A chain too deep does the same in
// the background, where the consumer that cannot pull its input is the one
// that drops it; in a call the program made itself the error reaches that
// call.  SystemExit is no input's fault: it ends the
// code that runs (the output's owner ending its thread's pull), and goes
// through every consumer to the outermost pull.
// The level lies in a frame of its own, younger than the handler that
// catches an input's exception, so that a jump to the handler leaves it.
template <typename Op>
[[gnu::noinline]] void run_at_level(ql_obj_t sample, bool nested, Op &op) {
    pull_level level(sample, nested);
    op();
}

template <typename Op>
bool run_source_op(ql_obj_t sample, Op op) {
    if (pull_depth == 0) {
        chain_too_deep = false;
        dropped_level_left = false;
        run_at_level(sample, false, op);
        return true;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        run_at_level(sample, true, op);
        nlr_pop();
        return true;
    }
    if (dropped_level_left && ql_obj_exception_match(nlr.ret_val, &ql_type_SystemExit)) {
        dropped_level_left = false;
        return false;
    }
    if (chain_too_deep || ql_obj_exception_match(nlr.ret_val, &ql_type_SystemExit)) {
        nlr_jump(nlr.ret_val);
    }
    background_callback_report_error_later(nlr.ret_val);
    return false;
}

} // namespace

bool audiosample_reset_buffer(ql_obj_t sample, bool single_channel_output, uint8_t channel) {
    const audiosample_p_t *proto = audiosample_proto(&sample);
    if (audiosample_deinited(audiosample_base(sample))) {
        return true;
    }
    return run_source_op(sample, [&] { proto->reset_buffer(sample, single_channel_output, channel); });
}

audioio_get_buffer_result_t audiosample_get_buffer(ql_obj_t sample, bool single_channel_output, uint8_t channel,
                                                   uint8_t **buffer, uint32_t *buffer_length) {
    const audiosample_p_t *proto = audiosample_proto(&sample);
    audioio_get_buffer_result_t result = GET_BUFFER_ERROR;
    *buffer = nullptr;
    *buffer_length = 0;
    if (audiosample_deinited(audiosample_base(sample))) {
        return GET_BUFFER_ERROR;
    }
    auto pull = [&] { result = proto->get_buffer(sample, single_channel_output, channel, buffer, buffer_length); };
    if (!run_source_op(sample, pull) || audiosample_deinited(audiosample_base(sample))) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    return result;
}

void audiosample_pull_in_background(const audiosample_input_ending *ending, void *ctx) {
    background_thread = true;
    background_ending = ending;
    background_ending_ctx = ctx;
}

namespace {

// Ends the code a background pull runs down to `level`: an input's pull,
// whose consumer plays on, or the output's own, whose call then ends with
// no error and stops the sound.
void drop_level(pull_level *level) {
    if (level == nullptr || level->dropped || background_ending == nullptr) {
        return;
    }
    // Marked first: the end may run the background thread at once.
    level->dropped = true;
    if (!background_ending->end(background_ending_ctx)) {
        level->dropped = false;
    }
}

} // namespace

void audiosample_drop_input(ql_obj_t input) {
    if (background_thread || input == QL_OBJ_NULL) {
        return;
    }
    pull_level *found = nullptr;
    for (pull_level *level = background_top; level != nullptr; level = level->outer) {
        if (level->nested && level->input == input) {
            found = level;
        }
    }
    drop_level(found);
}

bool audiosample_pull_kept(const audiosample_base_t *consumer, const ql_obj_t *slot, ql_obj_t input) {
    return (consumer == nullptr || !audiosample_deinited(consumer)) && *slot == input;
}

bool audiosample_kept_buffer_readable(ql_obj_t input) {
    return input != QL_OBJ_NULL && !audiosample_deinited(audiosample_base(input));
}

bool audiosample_deinited(const audiosample_base_t *self) {
    return self->channel_count == 0;
}

void audiosample_check_for_deinit(const audiosample_base_t *self) {
    if (audiosample_deinited(self)) {
        raise_deinited_error();
    }
}

void audiosample_mark_deinit(audiosample_base_t *self) {
    self->channel_count = 0;
    // A source deinitialised while the background thread pulls it is let
    // go of: code its pull runs there (its own read's, or its inputs') ends.
    // Its consumer plays on; the output, when it pulls the source itself,
    // stops the sound, as it does for a source that cannot go on.
    if (background_thread) {
        return;
    }
    pull_level *found = nullptr;
    for (pull_level *level = background_top; level != nullptr; level = level->outer) {
        if (audiosample_base(level->input) == self) {
            found = level;
        }
    }
    drop_level(found);
}

ql_obj_t audiosample_must_match(const audiosample_base_t *self, ql_obj_t other_in, bool allow_mono_to_stereo) {
    other_in = audiosample_source(other_in);
    const audiosample_base_t *other = audiosample_base(other_in);
    audiosample_check_for_deinit(other);
    qstr mismatch = 0;
    if (other->sample_rate != self->sample_rate) {
        mismatch = QL_QSTR_sample_rate;
    } else if (other->channel_count != self->channel_count && !(allow_mono_to_stereo && self->channel_count == 2)) {
        mismatch = QL_QSTR_channel_count;
    } else if (other->bits_per_sample != self->bits_per_sample) {
        mismatch = QL_QSTR_bits_per_sample;
    } else if (other->samples_signed != self->samples_signed) {
        mismatch = QL_QSTR_signedness;
    }
    if (mismatch != 0) {
        ql_raise_ValueError_varg(QL_MSG(sample_does_not_match), mismatch);
    }
    if (audiosample_contains(other_in, self)) {
        ql_raise_ValueError(QL_MSG(source_plays_itself));
    }
    return other_in;
}

namespace {

bool pulls_memory_only(ql_obj_t sample, uint32_t depth) {
    const auto proto = static_cast<const audiosample_p_t *>(ql_proto_get(QL_QSTR_protocol_audiosample, &sample));
    if (proto == nullptr || !proto->pulls_memory || depth >= kMaxPullDepth) {
        return false;
    }
    ql_obj_t input = QL_OBJ_NULL;
    for (uint32_t i = 0; proto->input != nullptr && proto->input(sample, i, &input); i++) {
        if (input != QL_OBJ_NULL && !pulls_memory_only(input, depth + 1)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool audiosample_pulls_memory_only(ql_obj_t sample) {
    return sample != QL_OBJ_NULL && pulls_memory_only(sample, 0);
}

bool audiosample_contains(ql_obj_t sample, const audiosample_base_t *consumer) {
    ql_cstack_check();
    const audiosample_p_t *proto = audiosample_proto(&sample);
    if (audiosample_base(sample) == consumer) {
        return true;
    }
    ql_obj_t input = QL_OBJ_NULL;
    for (uint32_t i = 0; proto->input != nullptr && proto->input(sample, i, &input); i++) {
        if (input != QL_OBJ_NULL && audiosample_contains(input, consumer)) {
            return true;
        }
    }
    return false;
}

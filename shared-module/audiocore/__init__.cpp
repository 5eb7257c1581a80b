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

void leave_pull(void *) {
    pull_depth--;
}

// One pull level for the lifetime of the object; RuntimeError beyond the
// limit.
struct pull_level {
    nlr_jump_callback_node_t node;
    pull_level() {
        if (pull_depth >= kMaxPullDepth) {
            chain_too_deep = !background_thread;
            ql_raise_recursion_depth();
        }
        pull_depth++;
        nlr_push_jump_callback(&node, leave_pull);
    }
    ~pull_level() {
        nlr_pop_jump_callback(true);
    }
};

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
template <typename Op>
bool run_source_op(Op op) {
    if (pull_depth == 0) {
        chain_too_deep = false;
        pull_level level;
        op();
        return true;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        pull_level level;
        op();
        nlr_pop();
        return true;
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
    return run_source_op([&] { proto->reset_buffer(sample, single_channel_output, channel); });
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
    if (!run_source_op(pull) || audiosample_deinited(audiosample_base(sample))) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    return result;
}

void audiosample_pull_in_background() {
    background_thread = true;
}

bool audiosample_pull_kept(const audiosample_base_t *consumer, const ql_obj_t *slot, ql_obj_t input) {
    return (consumer == nullptr || !audiosample_deinited(consumer)) && *slot == input;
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

// Non-local return, jump callbacks, pending events and the stack check.
#include "tests/core/core_fixture.h"

#include <vector>

namespace {

using Nlr = CoreTest;

// Two handlers are nested and the jump must land in the newer one. nlr_jump does not return;
// control comes back as a nonzero result of the inner nlr_push, with that handler already
// unlinked, so only the outer one needs nlr_pop.
TEST_F(Nlr, RaiseLandsInTheInnerHandler) {
    nlr_buf_t outer, inner;
    ql_obj_t value = QL_OBJ_NEW_SMALL_INT(42);
    uint8_t *saved_pystack = nullptr;
    volatile int landed = 0;
    if (nlr_push(&outer) == 0) {
        // Taken before the inner push, so these 16 bytes must survive the jump, while the 64 taken
        // after it are released.
        ql_pystack_alloc(16);
        if (nlr_push(&inner) == 0) {
            saved_pystack = QL_STATE_THREAD(pystack_cur);
            ql_pystack_alloc(64);
            nlr_jump(value);
        } else {
            landed = 1;
            EXPECT_EQ(inner.ret_val, value);
            EXPECT_EQ(QL_STATE_THREAD(nlr_top), &outer);
            EXPECT_EQ(QL_STATE_THREAD(pystack_cur), saved_pystack) << "frames taken since the push released";
        }
        nlr_pop();
    } else {
        FAIL() << "the outer handler must not be reached";
    }
    EXPECT_EQ(landed, 1);
    EXPECT_EQ(QL_STATE_THREAD(nlr_top), nullptr);
}

std::vector<int> callback_log;
// node must stay the first member: log_callback receives the node's address and casts it back to
// the whole struct.
struct LoggingNode {
    nlr_jump_callback_node_t node;
    int id;
};
void log_callback(void *ctx) {
    callback_log.push_back(reinterpret_cast<LoggingNode *>(ctx)->id);
}

// noinline keeps both nodes in a newer stack frame than the handler in push_handler_and_raise;
// their place relative to the handler decides whether the jump runs them.
__attribute__((noinline)) void register_two_and_raise() {
    LoggingNode a{{}, 1}, b{{}, 2};
    nlr_push_jump_callback(&a.node, log_callback);
    nlr_push_jump_callback(&b.node, log_callback);
    nlr_jump(ql_const_none);
}

__attribute__((noinline)) void push_handler_and_raise() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        register_two_and_raise();
        nlr_pop();
    }
}

TEST_F(Nlr, CallbacksInsideTheHandlerRunNewestFirst) {
    callback_log.clear();
    // Registered in an older frame than the handler: not run by the jump.
    LoggingNode outside{{}, 9};
    nlr_push_jump_callback(&outside.node, log_callback);
    // From the top the chain holds 2, 1, 9; the jump runs the first two and stops at 9.
    push_handler_and_raise();
    EXPECT_EQ(callback_log, (std::vector<int>{2, 1}));
    EXPECT_EQ(QL_STATE_THREAD(nlr_jump_callback_top), &outside.node) << "the outer registration stays";
    // Passing true runs the callback as it is removed, which logs 9. The pop must come before this
    // frame ends, because the node lives in it.
    nlr_pop_jump_callback(true);
    EXPECT_EQ(callback_log, (std::vector<int>{2, 1, 9}));
    EXPECT_EQ(QL_STATE_THREAD(nlr_jump_callback_top), nullptr);
}

TEST_F(Nlr, PendingKeyboardInterrupt) {
    ql_sched_keyboard_interrupt();
    EXPECT_TRUE(ql_hal_is_interrupted());
    ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_ONLY);
    EXPECT_TRUE(ql_hal_is_interrupted()) << "callbacks-only leaves the exception pending";
    ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    EXPECT_FALSE(ql_hal_is_interrupted()) << "behaviour 0 drops it";

    ql_sched_keyboard_interrupt();
    ql_obj_t exc = catch_exception([] { ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); });
    // The exception is one object held in the VM state, so the test can compare identity and not
    // just type.
    EXPECT_EQ(exc, QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception)));
    EXPECT_EQ(exception_text(exc), "KeyboardInterrupt: \n");
    EXPECT_FALSE(ql_hal_is_interrupted());
    // ql_event_wait_ms returns after one pass, raising what is pending.
    ql_event_wait_ms(1000);
    ql_sched_keyboard_interrupt();
    exc = catch_exception([] { ql_event_wait_ms(1000); });
    EXPECT_TRUE(ql_obj_is_type(exc, &ql_type_KeyboardInterrupt));
}

int recurse(int n) {
    ql_cstack_check();
    // The volatile buffer makes each call use at least 256 bytes of stack, and the addition after
    // the recursive call keeps it from being a tail call.
    volatile char frame[256];
    frame[0] = (char)n;
    if (n > 1000000) {
        return 0;
    }
    return recurse(n + 1) + frame[0];
}

TEST_F(Nlr, DeepRecursionRaisesAndCanBeCaught) {
    // The second round shows that catching the error leaves the stack check usable.
    for (int round = 0; round < 2; ++round) {
        ql_obj_t exc = catch_exception([] { recurse(0); });
        EXPECT_EQ(exception_text(exc), "RuntimeError: maximum recursion depth exceeded\n");
    }
}

// An attribute whose code is stopped by one pending-kind exception while
// another arrives (an end during the interrupted code's clean-up).
ql_obj_t arriving;
ql_obj_t raising;
// The pending exception is stored first because nlr_raise does not return. The load under test
// then has two exceptions to settle, the pending one and the raised one.
void stopped_attr(ql_obj_t, qstr, ql_obj_t *) {
    QL_STATE_THREAD(ql_pending_exception) = arriving;
    nlr_raise(raising);
}
QL_DEFINE_CONST_OBJ_TYPE(stopped_attr_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, attr, stopped_attr);
const ql_obj_base_t stopped_attr_obj = {&stopped_attr_type};

TEST_F(Nlr, ProtectedLoadPutsTheStopBackWithoutLosingAnEnd) {
    ql_obj_t kbd = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception));
    ql_obj_t reload = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception));
    struct Row {
        ql_obj_t arriving, raising, pending_after;
    } rows[] = {
        {QL_OBJ_NULL, kbd, kbd},   // the interrupt is kept for the next check
        {reload, kbd, reload},     // an end that came meanwhile is not lost
        {kbd, reload, reload},     // the end outranks an interrupt
        {kbd, kbd, kbd},           // one interrupt, not two
    };
    // The load returns normally although the attribute code raised. With reload arriving and kbd
    // raised, dest[0] stays null and reload is what remains pending.
    for (const Row &row : rows) {
        arriving = row.arriving;
        raising = row.raising;
        ql_obj_t dest[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
        ql_load_method_protected(QL_OBJ_FROM_PTR(&stopped_attr_obj), QL_QSTR_value, dest, true);
        EXPECT_EQ(dest[0], QL_OBJ_NULL);
        EXPECT_EQ(QL_STATE_THREAD(ql_pending_exception), row.pending_after);
        ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        EXPECT_EQ(QL_STATE_THREAD(ql_pending_exception), QL_OBJ_NULL) << "raised once";
    }
}

} // namespace

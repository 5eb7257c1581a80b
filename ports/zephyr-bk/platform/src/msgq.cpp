// Message queues of fixed-size messages over a caller's ring buffer.
// Waiting readers (queue empty) and writers (queue full) share the wait
// queue, since both cannot wait at once; a message goes straight to a
// waiting reader, and a freed slot straight to a waiting writer's message.
#include <cstring>

#include "platform/src/kernel_private.h"

namespace {

// Copies a message in and wraps the write pointer at the buffer's end. The caller must have made
// sure that a slot is free, as nothing is checked here.
void ring_push(k_msgq *msgq, const void *data) {
    memcpy(msgq->write_ptr, data, msgq->msg_size);
    msgq->write_ptr += msgq->msg_size;
    if (msgq->write_ptr == msgq->buffer_end) {
        msgq->write_ptr = msgq->buffer_start;
    }
    msgq->used_msgs++;
}

void ring_pop(k_msgq *msgq, void *data) {
    memcpy(data, msgq->read_ptr, msgq->msg_size);
    msgq->read_ptr += msgq->msg_size;
    if (msgq->read_ptr == msgq->buffer_end) {
        msgq->read_ptr = msgq->buffer_start;
    }
    msgq->used_msgs--;
}

} // namespace

void k_msgq_init(k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs) {
    msgq->wait_q.head = nullptr;
    msgq->msg_size = msg_size;
    msgq->max_msgs = max_msgs;
    msgq->used_msgs = 0;
    msgq->buffer_start = buffer;
    msgq->buffer_end = buffer + msg_size * max_msgs;
    msgq->read_ptr = buffer;
    msgq->write_ptr = buffer;
}

int k_msgq_put(k_msgq *msgq, const void *data, k_timeout_t timeout) {
    z_preempt_point();
    // With no message stored, a waiter can only be a reader, and its swap_data is the buffer it
    // passed to k_msgq_get. The message is copied there and the ring stays untouched.
    if (msgq->used_msgs == 0 && msgq->wait_q.head != nullptr) {
        k_thread *reader = z_unpend_first(&msgq->wait_q);
        memcpy(reader->swap_data, data, msgq->msg_size);
        z_reschedule();
        return 0;
    }
    if (msgq->used_msgs < msgq->max_msgs) {
        ring_push(msgq, data);
        return 0;
    }
    if (z_timeout_no_wait(timeout)) {
        return -ENOMSG;
    }
    // Only the pointer is kept, so the caller's message must stay valid while the thread waits.
    // The const_cast is there because readers use the same field for a writable buffer; for a
    // writer, k_msgq_get only reads through it.
    z_current->swap_data = const_cast<void *>(data);
    return z_pend_curr(&msgq->wait_q, timeout);
}

int k_msgq_get(k_msgq *msgq, void *data, k_timeout_t timeout) {
    z_preempt_point();
    if (msgq->used_msgs > 0) {
        ring_pop(msgq, data);
        // A waiter found while messages are stored is a writer. Its message enters the slot just
        // freed, behind the older ones, so order is kept and the queue is full again.
        if (k_thread *writer = z_unpend_first(&msgq->wait_q)) {
            ring_push(msgq, writer->swap_data);
            z_reschedule();
        }
        return 0;
    }
    if (z_timeout_no_wait(timeout)) {
        return -ENOMSG;
    }
    z_current->swap_data = data;
    return z_pend_curr(&msgq->wait_q, timeout);
}

int k_msgq_peek(k_msgq *msgq, void *data) {
    if (msgq->used_msgs == 0) {
        return -ENOMSG;
    }
    memcpy(data, msgq->read_ptr, msgq->msg_size);
    return 0;
}

int k_msgq_peek_at(k_msgq *msgq, void *data, uint32_t idx) {
    if (idx >= msgq->used_msgs) {
        return -ENOMSG;
    }
    // Counts from the oldest message and wraps: with four 8-byte slots, a read offset of 24 and
    // idx 2, 24 + 16 = 40, and 40 % 32 = 8, the second slot.
    size_t offset = (size_t)(msgq->read_ptr - msgq->buffer_start) + idx * msgq->msg_size;
    size_t size = (size_t)(msgq->buffer_end - msgq->buffer_start);
    memcpy(data, msgq->buffer_start + offset % size, msgq->msg_size);
    return 0;
}

void k_msgq_purge(k_msgq *msgq) {
    // Stored messages mean that the waiters are writers, which are released with -ENOMSG. Readers
    // waiting on an empty queue are left waiting.
    if (msgq->used_msgs > 0) {
        z_unpend_all(&msgq->wait_q, -ENOMSG);
    }
    msgq->used_msgs = 0;
    msgq->read_ptr = msgq->write_ptr;
    z_reschedule();
}

uint32_t k_msgq_num_used_get(k_msgq *msgq) {
    return msgq->used_msgs;
}

uint32_t k_msgq_num_free_get(k_msgq *msgq) {
    return msgq->max_msgs - msgq->used_msgs;
}

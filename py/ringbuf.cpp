// The byte ring buffer.
#include "py/ringbuf.h"

#include "py/misc.h"

// Keeps bytes in arrival order in a fixed array, tracked by a read index, a write index and a
// count of bytes held. ringbuf_init or ringbuf_alloc has to run before the other calls.
// ringbuf_put and ringbuf_get move one byte and wrap their index to 0 at size; the two-byte and
// bulk forms are built on them, while ringbuf_drop_through_last moves the read index directly.
bool ringbuf_init(ringbuf_t *r, uint8_t *buf, size_t size) {
    r->buf = buf;
    r->size = (uint32_t)size;
    r->used = 0;
    r->next_read = 0;
    r->next_write = 0;
    return buf != nullptr;
}

bool ringbuf_alloc(ringbuf_t *r, size_t size) {
    return ringbuf_init(r, static_cast<uint8_t *>(m_malloc(size)), size);
}

void ringbuf_clear(ringbuf_t *r) {
    r->next_write = 0;
    r->next_read = 0;
    r->used = 0;
}

size_t ringbuf_num_empty(const ringbuf_t *r) {
    return r->size - r->used;
}

size_t ringbuf_num_filled(const ringbuf_t *r) {
    return r->used;
}

int ringbuf_get(ringbuf_t *r) {
    if (r->used == 0) {
        return -1;
    }
    uint8_t v = r->buf[r->next_read];
    if (++r->next_read == r->size) {
        r->next_read = 0;
    }
    r->used--;
    return v;
}

int ringbuf_put(ringbuf_t *r, uint8_t v) {
    if (r->used >= r->size) {
        return -1;
    }
    r->buf[r->next_write] = v;
    if (++r->next_write == r->size) {
        r->next_write = 0;
    }
    r->used++;
    return 0;
}

int ringbuf_get16(ringbuf_t *r) {
    if (r->used < 2) {
        return -1;
    }
    // The high byte is read in a statement of its own because C++ does not fix which operand of |
    // is evaluated first; bytes 0x12 then 0x34 give 0x1234.
    int high = ringbuf_get(r);
    return high << 8 | ringbuf_get(r);
}

int ringbuf_put16(ringbuf_t *r, uint16_t v) {
    // Room for both bytes is checked first, so half a value is never stored.
    if (r->size - r->used < 2) {
        return -1;
    }
    ringbuf_put(r, (uint8_t)(v >> 8));
    ringbuf_put(r, (uint8_t)(v & 0xff));
    return 0;
}

size_t ringbuf_put_n(ringbuf_t *r, const uint8_t *data, size_t n) {
    size_t done = 0;
    while (done < n && ringbuf_put(r, data[done]) == 0) {
        done++;
    }
    return done;
}

size_t ringbuf_get_n(ringbuf_t *r, uint8_t *data, size_t n) {
    size_t done = 0;
    for (; done < n; done++) {
        int v = ringbuf_get(r);
        if (v < 0) {
            break;
        }
        data[done] = (uint8_t)v;
    }
    return done;
}

size_t ringbuf_drop_through_last(ringbuf_t *r, uint8_t v) {
    // Searches from the newest byte back, i counting from the oldest. With size 8, next_read 6,
    // used 4 and the match at i = 2 (array index 0), next_read becomes 1, used 1, and the answer
    // is 3.
    for (size_t i = r->used; i-- > 0;) {
        if (r->buf[(r->next_read + i) % r->size] == v) {
            r->next_read = (uint32_t)((r->next_read + i + 1) % r->size);
            r->used -= (uint32_t)(i + 1);
            return i + 1;
        }
    }
    return 0;
}

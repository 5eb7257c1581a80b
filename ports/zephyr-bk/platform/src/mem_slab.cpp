// Memory slabs: equal blocks carved from a caller's buffer, the free ones
// linked through their first word.
#include "platform/src/kernel_private.h"

// Refuses a block size that is zero or not a multiple of the pointer size, and a misaligned
// buffer, since each free block holds a pointer at its start.
int k_mem_slab_init(k_mem_slab *slab, void *buffer, size_t block_size, uint32_t num_blocks) {
    if (block_size == 0 || block_size % sizeof(void *) != 0 ||
        reinterpret_cast<uintptr_t>(buffer) % sizeof(void *) != 0) {
        return -EINVAL;
    }
    slab->wait_q.head = nullptr;
    slab->buffer = static_cast<char *>(buffer);
    slab->block_size = block_size;
    slab->num_blocks = num_blocks;
    slab->num_used = 0;
    slab->free_list = nullptr;
    // Pushing from the last block down leaves the list in address order: three 16-byte blocks go
    // on at offsets 32, 16 and 0, so the first allocation gets offset 0.
    for (uint32_t i = num_blocks; i > 0; i--) {
        char *block = slab->buffer + (i - 1) * block_size;
        *reinterpret_cast<char **>(block) = slab->free_list;
        slab->free_list = block;
    }
    return 0;
}

int k_mem_slab_alloc(k_mem_slab *slab, void **mem, k_timeout_t timeout) {
    z_preempt_point();
    if (slab->free_list != nullptr) {
        char *block = slab->free_list;
        slab->free_list = *reinterpret_cast<char **>(block);
        slab->num_used++;
        *mem = block;
        return 0;
    }
    *mem = nullptr;
    if (z_timeout_no_wait(timeout)) {
        return -ENOMEM;
    }
    // Leaves the address of the caller's pointer for k_mem_slab_free to fill. Until then *mem
    // stays null, as set above.
    z_current->swap_data = mem;
    return z_pend_curr(&slab->wait_q, timeout);
}

void k_mem_slab_free(k_mem_slab *slab, void *mem) {
    char *block = static_cast<char *>(mem);
    if (block < slab->buffer || block >= slab->buffer + slab->block_size * slab->num_blocks ||
        (size_t)(block - slab->buffer) % slab->block_size != 0) {
        nsi_print_error_and_exit("k_mem_slab_free: %p is not a block of slab %p", mem, (void *)slab);
    }
    // The block passes straight to the waiter without touching the free list, so num_used stays
    // the same: one holder replaces another.
    if (k_thread *waiter = z_unpend_first(&slab->wait_q)) {
        *static_cast<void **>(waiter->swap_data) = block;
        z_reschedule();
        return;
    }
    *reinterpret_cast<char **>(block) = slab->free_list;
    slab->free_list = block;
    slab->num_used--;
    z_reschedule();
}

uint32_t k_mem_slab_num_used_get(k_mem_slab *slab) {
    return slab->num_used;
}

uint32_t k_mem_slab_num_free_get(k_mem_slab *slab) {
    return slab->num_blocks - slab->num_used;
}

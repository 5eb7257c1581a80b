// The low memory region: a fixed mapping below 1 GiB, handed out in pages.
#include "shared/runtime/lowmem.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "py/qlconfig.h"

namespace {

// Somewhere between the non-PIE executable and the handle limit.  The kernel
// places the program break at a random address in this same range, so the
// region goes to the first free candidate base, as large as it fits.
constexpr uintptr_t kFirstBase = 0x10000000;
// The search goes up from kFirstBase first and then down to this base, which is nonzero, so the
// unsigned `base` stops at 0 and never wraps.
constexpr uintptr_t kLowestBase = 0x01000000;
constexpr uintptr_t kBaseStep = 0x01000000;
// 704, 512 and 256 MiB, largest first: a smaller size is tried only after every base has failed
// for the larger one.
constexpr size_t kRegionSizes[] = {0x2c000000, 0x20000000, 0x10000000};
size_t region_size;
constexpr size_t kPage = 4096;

// The header lives in the first bytes of the freed block itself; a block is at least one page, so
// it always fits.
struct FreeBlock {
    FreeBlock *next;
    size_t size;
};

// Guards all the region state below and region_size; map_region relies on its caller holding it.
std::mutex region_lock;
uint8_t *region_start;
uint8_t *region_next;
uint8_t *region_end;
FreeBlock *free_list;

// Answers the mapping only when it lies exactly at `base`, else null with nothing left mapped.
void *try_map(uintptr_t base, size_t size) {
    // Reserve the whole range without committing memory; pages are committed
    // by first touch.
    void *p = mmap(reinterpret_cast<void *>(base), size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) {
        return nullptr;
    }
    if (reinterpret_cast<uintptr_t>(p) != base) {
        // Kernels without MAP_FIXED_NOREPLACE treat the address as a hint.
        munmap(p, size);
        return nullptr;
    }
    return p;
}

void map_region() {
    void *p = nullptr;
    for (size_t size : kRegionSizes) {
        region_size = size;
        // With a 1 GiB limit the 704 MiB size fits at bases 0x10000000 to 0x14000000, where it
        // ends exactly at the limit.
        for (uintptr_t base = kFirstBase; p == nullptr && base + size <= QL_ADDRESS_LIMIT; base += kBaseStep) {
            p = try_map(base, size);
        }
        for (uintptr_t base = kFirstBase - kBaseStep; p == nullptr && base >= kLowestBase; base -= kBaseStep) {
            p = try_map(base, size);
        }
        if (p != nullptr) {
            break;
        }
    }
    if (p == nullptr) {
        fprintf(stderr, "brasswick: cannot map the low memory region below 0x%x (%s)\n", QL_ADDRESS_LIMIT,
                strerror(errno));
        exit(70);
    }
    // A non-null region_start is what marks the region as mapped, so later calls skip this
    // function.
    region_start = region_next = static_cast<uint8_t *>(p);
    region_end = region_start + region_size;
}

// Works because kPage is a power of two: 1 and 4096 give 4096, 4097 gives 8192.
size_t round_to_page(size_t size) {
    return (size + kPage - 1) & ~(kPage - 1);
}

} // namespace

void *lowmem_alloc(size_t size) {
    std::lock_guard<std::mutex> guard(region_lock);
    if (region_start == nullptr) {
        map_region();
    }
    // A request for 0 bytes still takes a page, so each live block has its own address;
    // lowmem_free applies the same rule.
    size = round_to_page(size == 0 ? 1 : size);
    for (FreeBlock **link = &free_list; *link != nullptr; link = &(*link)->next) {
        // Only an exact size matches, as blocks are neither split nor merged: a freed 8192-byte
        // block does not serve a 4096-byte request.
        if ((*link)->size == size) {
            FreeBlock *block = *link;
            *link = block->next;
            // Clears the old contents and the list header; pages never handed out before are
            // already zero from the anonymous mapping.
            memset(block, 0, size);
            return block;
        }
    }
    if ((size_t)(region_end - region_next) < size) {
        fprintf(stderr, "brasswick: low memory region exhausted (%zu bytes asked)\n", size);
        exit(70);
    }
    void *p = region_next;
    region_next += size;
    return p;
}

// `size` must round to the size that was allocated, as nothing else records it; a wrong one would
// put the block on the list with a false length.
void lowmem_free(void *ptr, size_t size) {
    if (ptr == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(region_lock);
    FreeBlock *block = static_cast<FreeBlock *>(ptr);
    block->size = round_to_page(size == 0 ? 1 : size);
    block->next = free_list;
    free_list = block;
}

void lowmem_bounds(void **start, void **end) {
    std::lock_guard<std::mutex> guard(region_lock);
    if (region_start == nullptr) {
        map_region();
    }
    *start = region_start;
    *end = region_end;
}

namespace {
struct LowStackCall {
    int (*fn)(void *);
    void *arg;
    int result;
};
// Stores the result in the caller's LowStackCall, since the thread's own return value is a pointer
// and goes unused.
void *low_stack_entry(void *p) {
    LowStackCall *call = static_cast<LowStackCall *>(p);
    call->result = call->fn(call->arg);
    return nullptr;
}
} // namespace

void lowmem_current_stack(char **low, size_t *size) {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t n = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0 || pthread_attr_getstack(&attr, &addr, &n) != 0) {
        fprintf(stderr, "brasswick: cannot read the thread's stack bounds\n");
        exit(70);
    }
    pthread_attr_destroy(&attr);
    *low = static_cast<char *>(addr);
    *size = n;
}

int lowmem_run_on_low_stack(int (*fn)(void *), void *arg, size_t stack_size) {
    stack_size = round_to_page(stack_size < (size_t)PTHREAD_STACK_MIN ? (size_t)PTHREAD_STACK_MIN : stack_size);
    void *stack = lowmem_alloc(stack_size);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, stack_size);
    LowStackCall call = {fn, arg, 0};
    pthread_t thread;
    int err = pthread_create(&thread, &attr, low_stack_entry, &call);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        fprintf(stderr, "brasswick: cannot start a thread on the low stack (%s)\n", strerror(err));
        exit(70);
    }
    // The join must come before the free and the return: until the thread ends it runs on `stack`
    // and writes to `call`, a local of this frame.
    pthread_join(thread, nullptr);
    lowmem_free(stack, stack_size);
    return call.result;
}

// The simulated CPU: one host thread per RTOS thread, and the token that lets
// exactly one of them run.
//
// A host thread runs only while it holds the token; handing it over signals
// the receiver's condition variable and waits on the giver's own.  Stacks
// come from the low memory region, with an inaccessible guard page below
// each, because interpreter code keeps objects on its stack that 32-bit
// handles must reach.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/src/kernel_private.h"
#include "platform/tracing.h"
#include "shared/runtime/lowmem.h"

namespace {

constexpr size_t kPage = 4096;

pthread_mutex_t cpu_mutex = PTHREAD_MUTEX_INITIALIZER;
z_thread_host *cpu_holder;  // guarded by cpu_mutex
z_thread_host *zombies;     // ended host threads not yet joined (CPU holder only)

void wait_for_cpu(z_thread_host *self) {
    pthread_mutex_lock(&cpu_mutex);
    while (cpu_holder != self) {
        pthread_cond_wait(&self->cv, &cpu_mutex);
    }
    pthread_mutex_unlock(&cpu_mutex);
}

void *host_thread_main(void *arg) {
    z_thread_host *host = static_cast<z_thread_host *>(arg);
    wait_for_cpu(host);
    k_thread *thread = host->thread;
    // glibc keeps the thread descriptor and TLS at the top of a caller-given
    // stack: report the top as this first frame, rounded up so that every
    // frame below it (the entry function's locals too) lies under the top.
    uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t top = thread->stack_info.start + thread->stack_info.size;
    if (frame < top && frame > thread->stack_info.start) {
        thread->stack_info.delta = (top - frame) & ~(uintptr_t)255;
    }
    z_in_kernel = true;
    sys_trace_k_thread_switched_in();
    z_in_kernel = false;
    thread->entry(thread->p1, thread->p2, thread->p3);
    z_thread_exit();
    return nullptr;
}

} // namespace

size_t z_cpu_host_stack_size(size_t requested) {
    // 64-bit frames and host library calls need far more than a board's
    // stack; sanitizer builds need more again.
    size_t size = requested * 8;
    size_t minimum = (size_t)256 << 10;
#ifdef BK_SANITIZE
    size *= 4;
    minimum *= 4;
#endif
    if (size < minimum) {
        size = minimum;
    }
    return (size + kPage - 1) & ~(kPage - 1);
}

void z_cpu_create_host(k_thread *thread, size_t stack_size) {
    z_thread_host *host = static_cast<z_thread_host *>(calloc(1, sizeof(z_thread_host)));
    if (host == nullptr) {
        nsi_print_error_and_exit("out of host memory creating a thread");
    }
    pthread_condattr_t cattr;
    pthread_condattr_init(&cattr);
    pthread_cond_init(&host->cv, &cattr);
    pthread_condattr_destroy(&cattr);
    host->thread = thread;
    host->stack_alloc_size = stack_size + kPage;
    host->stack_alloc = static_cast<uint8_t *>(lowmem_alloc(host->stack_alloc_size));
    mprotect(host->stack_alloc, kPage, PROT_NONE);
    thread->host = host;
    thread->stack_info.start = reinterpret_cast<uintptr_t>(host->stack_alloc + kPage);
    thread->stack_info.size = stack_size;
    thread->stack_info.delta = 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, host->stack_alloc + kPage, stack_size);
    int err = pthread_create(&host->pt, &attr, host_thread_main, host);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        nsi_print_error_and_exit("cannot start a host thread: %s", strerror(err));
    }
}

void z_cpu_handover(z_thread_host *from, z_thread_host *to) {
    pthread_mutex_lock(&cpu_mutex);
    cpu_holder = to;
    pthread_cond_signal(&to->cv);
    if (from != nullptr) {
        while (cpu_holder != from) {
            pthread_cond_wait(&from->cv, &cpu_mutex);
        }
    }
    pthread_mutex_unlock(&cpu_mutex);
}

void z_cpu_retire(z_thread_host *host) {
    host->thread = nullptr;
    host->zombie_next = zombies;
    zombies = host;
}

void z_cpu_reap(void) {
    while (zombies != nullptr) {
        z_thread_host *host = zombies;
        zombies = host->zombie_next;
        // The host thread has handed the CPU on and is only returning.
        pthread_join(host->pt, nullptr);
        pthread_cond_destroy(&host->cv);
        mprotect(host->stack_alloc, kPage, PROT_READ | PROT_WRITE);
        lowmem_free(host->stack_alloc, host->stack_alloc_size);
        free(host);
    }
}

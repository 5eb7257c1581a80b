// The collected heap: mark-and-sweep over 16-byte blocks in one or more areas.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/qlconfig.h"

// An object handle (py/obj.h), for the finalisers' order below.
typedef uint32_t ql_obj_t;

#define BYTES_PER_BLOCK (16)
#define BLOCKS_PER_ATB (4)
#define AT_FREE (0)
#define AT_HEAD (1)
#define AT_TAIL (2)
#define AT_MARK (3)

#define GC_ALLOC_FLAG_HAS_FINALISER (1)
#define GC_ALLOC_FLAG_DO_NOT_COLLECT (2)
// The caller zeroes the block before anything reads it (honoured for blocks
// over eight blocks long; shorter ones are always zeroed).
#define GC_ALLOC_FLAG_UNZEROED (4)
#define GC_COLLECT_FLAG (1)

struct gc_info_t {
    size_t total;
    size_t used;
    size_t free;
    size_t max_free;
    size_t num_1block;
    size_t num_2block;
    size_t max_block;
    size_t max_new_split;
};

void gc_init(void *start, void *end);
void gc_deinit(void);
bool gc_alloc_possible(void);
void gc_add(void *start, void *end);
void *gc_alloc(size_t n_bytes, unsigned int alloc_flags);
void gc_free(void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
size_t gc_nbytes(const void *ptr);
// The start of the allocation that ptr points into, else null (a free block
// or memory outside the heap).  Storing it in a scanned field keeps the
// allocation alive, which a pointer into its middle does not.
void *gc_block_start(const void *ptr);

void gc_collect_start(void);
// Marks from `n_words` 4-byte words starting at `ptrs` (the collector scans
// memory in 4-byte steps, as on the board).
void gc_collect_root(const void *ptrs, size_t n_words);
void gc_collect_ptr(void *ptr);
void gc_collect_end(void);
void gc_sweep_all(void);
// Runs the finalisers a collection kept because they need Python (see
// QL_TYPE_FLAG_FINALISE_NEEDS_PYTHON); called where Python may run.  Does
// nothing while the heap is locked or when none waits.
void gc_run_pending_finalisers(void);
// A collection to free what dropped objects hold (a volume's slots of open
// files): it also runs the finalisers it kept because they need Python, so
// that a file dropped on a volume over a Python block device has closed when
// it returns.  Called where Python may run.  False when a stop (Ctrl-C,
// the board's end, what a close raised) waits for the program: a caller
// that would try again raises it instead.
bool gc_collect_and_finalise(void);
// While held (the calls nest), queued finalisers wait: native work that
// calls Python in the middle of its own (a volume's block-device call) holds
// them, so that no finaliser enters that work again.  They run at the first
// pending check after the last release.
void gc_python_finalisers_hold(void);
void gc_python_finalisers_release(void);
// Whether the queued finalisers run now (the board's end waits for them).
bool gc_python_finalisers_running(void);
// Runs now, with Python allowed, the finaliser of every allocated object
// (reachable or not) whose type has one of `type_flags` (0: every type),
// files last; each runs once, and not before the others of its round that
// reach it (a file on a volume over a Python block device closes before the
// file that device keeps its image in).  The blocks stay allocated.
// The objects `ends` lists (into `out`, up to `max`; it answers how many
// there are), which need no finaliser, take part in the files' round as
// files do: end(obj) runs for each, once no file still to close reaches it
// and before the files it reaches close, and takes it off the list (a
// mounted volume goes after the files on it and before the file its device
// keeps its image in).
void gc_finalise_now(unsigned type_flags, size_t (*ends)(ql_obj_t *out, size_t max) = nullptr,
                     void (*end)(ql_obj_t) = nullptr);
bool gc_is_locked(void);
bool gc_ptr_on_heap(const void *ptr);
void gc_info(gc_info_t *info);
void gc_perfetto_emit_heap_stats(void);
size_t gc_compute_heap_size(size_t num_blocks);

// Marks the machine registers and the stack from the current depth up to the
// recorded stack top.
void gc_helper_collect_regs_and_stack(void);
// A word a call leaves in the machine stack outlives the call: a later
// frame that never writes that slot (padding, a local not yet set) shows
// it to the stack scan as a root.  The word often names a block freed
// since (a table a rehash let go), which first fit soon gives to a new
// object; that object, and all it reaches (a large array's items), then
// stays through every collection for as long as the slot is not written,
// and a heap that holds little more than the live set collects at every
// allocation.  So each collection sets gc_helper_stack_scrub_due, and the
// next background pass (the interpreter's pending check, a wait), with
// next to nothing of its own below it, zeroes the dead stack there: a stale
// word keeps its object through one collection at most.
extern bool gc_helper_stack_scrub_due;
void gc_helper_scrub_dead_stack(void);
inline void gc_helper_scrub_dead_stack_if_due(void) {
    if (__builtin_expect(__atomic_load_n(&gc_helper_stack_scrub_due, __ATOMIC_RELAXED), 0)) {
        gc_helper_scrub_dead_stack();
    }
}
// --- frame stack -------------------------------------------------------------

void ql_pystack_init(void *start, void *end);
void *ql_pystack_alloc(size_t n_bytes);
void ql_pystack_free(void *ptr);
size_t ql_pystack_usage(void);

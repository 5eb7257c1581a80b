// The interpreter state record: every interpreter-wide word in one place.
#pragma once
#include "py/nlr.h"
#include "py/obj.h"


// Heap areas and the mark stack of the collector.
struct ql_state_mem_area_t {
    ql_ptr<ql_state_mem_area_t> next;
    ql_ptr<uint8_t> gc_alloc_table_start;
    ql_uint_t gc_alloc_table_byte_len;
    ql_ptr<uint8_t> gc_finaliser_table_start;
    ql_ptr<uint8_t> gc_collect_table_start;
    ql_ptr<uint8_t> gc_pool_start;
    ql_ptr<uint8_t> gc_pool_end;
    ql_uint_t gc_last_free_atb_index;
    ql_uint_t gc_last_used_block;
};

#define QL_GC_STACK_SIZE (64)
#define QL_GC_PENDING_FINALISERS (8)

struct ql_state_mem_t {
    ql_state_mem_area_t area;
    ql_ptr<uint8_t> area_pool_min;
    ql_ptr<uint8_t> area_pool_max;
    int gc_stack_overflow;
    ql_uint_t gc_block_stack[QL_GC_STACK_SIZE];
    ql_ptr<ql_state_mem_area_t> gc_area_stack[QL_GC_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    // Finalisers that need Python wait in gc_pending_finalisers (VM part):
    // any queued, and whether a collection found more than the queue holds.
    uint8_t gc_finalisers_pending;
    uint8_t gc_finalisers_overflow;
    ql_ptr<ql_state_mem_area_t> gc_last_free_area;
};

typedef enum {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
    WARNINGS_ONCE = 5,
} warnings_action_t;

// The thread part.  The collector's roots run from dict_locals to
// vfs_mount_table of the VM part.  nlr_top and nlr_jump_callback_top point
// into machine stacks and are native pointers; they lie inside the root range
// and are scanned harmlessly.
struct ql_state_thread_t {
    char *stack_top;
    ql_uint_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;
    // --- collector roots start here ---
    ql_ptr<ql_obj_dict_t> dict_locals;
    ql_ptr<ql_obj_dict_t> dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    // Written from interrupt context (a timer or device callback on the
    // simulated CPU) and read by the interpreter thread.
    volatile ql_obj_t ql_pending_exception;
    ql_obj_t stop_iteration_arg;
    warnings_action_t warnings_action;
};

// One entry of the attribute lookup cache (py/attrcache.h).
enum ql_attr_cache_answer_t : uint8_t {
    QL_ATTR_CACHE_FOUND,      // in the dict of found_type, at elem
    QL_ATTR_CACHE_NOT_FOUND,  // in no class of the tree
    QL_ATTR_CACHE_GENERAL,    // the walk reaches a native type first: walk it each time
};
struct ql_attr_cache_entry_t {
    ql_ptr<const ql_obj_type_t> type;
    uint32_t attr;
    uint32_t epoch;
    ql_ptr<const ql_obj_type_t> found_type;
    ql_ptr<ql_map_elem_t> elem;
    ql_attr_cache_answer_t answer;
};
#define QL_ATTR_CACHE_BITS (9)
#define QL_ATTR_CACHE_SIZE (1 << QL_ATTR_CACHE_BITS)

#define QL_SYS_MUTABLE_PATH (0)
#define QL_SYS_MUTABLE_NUM (1)
#define QL_READLINE_HIST_SIZE (8)

// The one argument the emergency exception keeps (an errno or a message),
// laid out as a tuple of one item, and the message's text: an exception made
// while the heap is locked (in a finaliser) or full still says what failed.
struct ql_emergency_args_t {
    ql_obj_base_t base;
    ql_uint_t len;
    ql_obj_t item;
    ql_obj_str_t message;
    char text[96];
};

struct ql_state_vm_t {
    ql_ptr<const qstr_pool_t> last_pool;
    ql_ptr<void> m_tracked_head;
    ql_obj_traceback_t ql_emergency_traceback_obj;
    ql_obj_exception_t ql_emergency_exception_obj;
    ql_emergency_args_t ql_emergency_exception_args;
    ql_obj_exception_t ql_kbd_exception;
    ql_obj_exception_t ql_reload_exception;
    ql_obj_dict_t ql_loaded_modules_dict;
    ql_obj_dict_t dict_main;
    ql_ptr<ql_obj_dict_t> ql_module_builtins_override_dict;
    ql_ptr<char> cwd_path;
    ql_ptr<const char> readline_hist[QL_READLINE_HIST_SIZE];
    ql_obj_list_t ql_sys_argv_obj;
    ql_obj_t keypad_scanners_linked_list;
    ql_obj_t rtc_time_source;
    // The asyncio package's globals, given by Task(coro, context); cleared at
    // each start so that it never points into an earlier run's heap.
    ql_obj_t asyncio_context;
    ql_obj_t sys_mutable[QL_SYS_MUTABLE_NUM];
    // Unreachable objects whose finaliser needs Python, kept until it has
    // run at the next point where Python may run (py/gc.cpp).
    ql_obj_t gc_pending_finalisers[QL_GC_PENDING_FINALISERS];
    // The exception a Python block device raised inside the FAT engine,
    // until the failed call reports it (extmod/vfs_fat_diskio.cpp).
    ql_obj_t vfs_device_exception;
    ql_ptr<void> vfs_cur;
    ql_ptr<void> vfs_mount_table;
    // --- collector roots end here ---
    ql_ptr<char> qstr_last_chunk;
    ql_uint_t qstr_last_alloc;
    ql_uint_t qstr_last_used;
    ql_uint_t ql_optimise_value;
    uint8_t map_lookup_cache[128];
    // Outside the collector's roots: the cache keeps nothing alive.
    uint32_t attr_cache_epoch;
    ql_attr_cache_entry_t attr_cache[QL_ATTR_CACHE_SIZE];
};

struct ql_state_ctx_t {
    ql_state_thread_t thread;
    ql_state_vm_t vm;
    ql_state_mem_t mem;
};

extern ql_state_ctx_t ql_state_ctx;

#define QL_STATE_VM(x) (ql_state_ctx.vm.x)
#define QL_STATE_MEM(x) (ql_state_ctx.mem.x)
#define QL_STATE_THREAD(x) (ql_state_ctx.thread.x)
#define QL_STATE_MAIN_THREAD(x) (ql_state_ctx.thread.x)

// The first and one-past-the-last root word of the state record.
#define QL_STATE_ROOTS_START ((void *)&ql_state_ctx.thread.dict_locals)
#define QL_STATE_ROOTS_END ((void *)(&ql_state_ctx.vm.vfs_mount_table + 1))

// Jump-callback records (registered with nlr_push_jump_callback).
struct nlr_jump_callback_node_globals_locals_t {
    nlr_jump_callback_node_t callback;
    ql_ptr<ql_obj_dict_t> globals;
    ql_ptr<ql_obj_dict_t> locals;
};

// Puts back the globals and locals a record saved.
void ql_globals_locals_set_from_nlr_jump_callback(void *ctx_in);
// Saves the current globals and locals in ctx, makes the given ones current
// and registers ctx so that they come back also when an exception passes;
// nlr_pop_jump_callback(true) restores them on the normal path.
void ql_globals_locals_enter(nlr_jump_callback_node_globals_locals_t *ctx, ql_obj_dict_t *globals,
                             ql_obj_dict_t *locals);
// Calls the record's func with its arg.
void ql_call_function_1_from_nlr_jump_callback(void *ctx_in);

// Exit callbacks: one array of records on the collected heap, grown by one
// record per registration and marked by the collector through its hook.
#include "shared-bindings/atexit/__init__.h"

#include "py/gc.h"
#include "py/misc.h"
#include "py/modulehooks.h"
#include "py/runtime.h"

static atexit_callback_t *callback;
static size_t callback_len;

void atexit_reset(void) {
    m_free(callback);
    callback = nullptr;
    callback_len = 0;
}

void atexit_gc_collect(void) {
    gc_collect_ptr(callback);
}

QL_REGISTER_MODULE_HOOKS(atexit, .cleanup = atexit_reset, .gc = atexit_gc_collect);

void shared_module_atexit_register(ql_obj_t func, size_t n_pos, size_t n_kw, const ql_obj_t *pos_args,
                                   ql_map_t *kw_args) {
    size_t n_words = n_pos + 2 * n_kw;
    ql_obj_t *args = n_words == 0 ? nullptr : m_new<ql_obj_t>(n_words);
    for (size_t i = 0; i < n_pos; i++) {
        args[i] = pos_args[i];
    }
    // Keywords in the order of the call's keyword table.
    size_t k = n_pos;
    for (size_t i = 0; kw_args != nullptr && i < kw_args->alloc; i++) {
        if (ql_map_slot_is_filled(kw_args, i)) {
            args[k++] = kw_args->table[i].key;
            args[k++] = kw_args->table[i].value;
        }
    }
    callback = static_cast<atexit_callback_t *>(m_realloc(callback, (callback_len + 1) * sizeof(atexit_callback_t)));
    atexit_callback_t *record = &callback[callback_len++];
    record->n_pos = (ql_uint_t)n_pos;
    record->n_kw = (ql_uint_t)n_kw;
    record->func = func;
    record->args = args;
}

void shared_module_atexit_unregister(ql_obj_t func) {
    for (size_t i = 0; i < callback_len; i++) {
        if (callback[i].func == func) {
            callback[i].n_pos = 0;
            callback[i].n_kw = 0;
            callback[i].func = ql_const_none;
            callback[i].args = nullptr;
        }
    }
}

void shared_module_atexit_execute(pyexec_result_t *result) {
    // Walked by index: a callback may register more, moving the array.
    for (size_t i = callback_len; i-- > 0;) {
        if (callback[i].func == ql_const_none) {
            continue;
        }
        atexit_callback_t record = callback[i];
        if (result != nullptr) {
            pyexec_result_t own = {};
            pyexec_exit_handler(&record, &own);
        } else {
            pyexec_exit_handler(&record, nullptr);
        }
    }
}

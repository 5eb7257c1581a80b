// The attribute lookup cache (see attrcache.h): its epochs and entries.
#include "py/attrcache.h"

#include <cstring>

void ql_attr_cache_reset(void) {
    memset(QL_STATE_VM(attr_cache), 0, sizeof(QL_STATE_VM(attr_cache)));
    // Zeroed entries carry epoch 0, which never holds.
    QL_STATE_VM(attr_cache_epoch) = 1;
}

void ql_attr_cache_invalidate(void) {
    if (++QL_STATE_VM(attr_cache_epoch) == 0) {
        // After 2^32 epochs an old entry's epoch could come round again.
        ql_attr_cache_reset();
    }
}

void ql_attr_cache_store(ql_attr_cache_entry_t *entry, const ql_obj_type_t *type, qstr attr, uint32_t epoch,
                         ql_attr_cache_answer_t answer, const ql_obj_type_t *found_type, ql_map_elem_t *elem) {
    entry->type = type;
    entry->attr = (uint32_t)attr;
    entry->epoch = epoch;
    entry->found_type = found_type;
    entry->elem = elem;
    entry->answer = answer;
}

void ql_attr_cache_add_class_dict(ql_map_t *map) {
    if (!map->is_fixed) {
        map->is_class_dict = 1;
    }
    ql_attr_cache_invalidate();
}

// The select module: waiting until streams become readable, writable or
// report an error.  Readiness is asked of each object through its stream
// ioctl; waiting is a polling loop on the supervisor's millisecond ticks
// that keeps the background callbacks running.  select.select works on a
// temporary poll set; select.poll() objects keep theirs.
#include <cerrno>
#include <cmath>

#include "py/objdict.h"
#include "py/misc.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/port.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/tick.h"
#include "py/translate.h"

#define POLL_NO_LIMIT ((ql_uint_t)-1)

// One registered object: the mask asked for and the last pass's answer.
struct poll_obj_t {
    ql_obj_t obj;
    ql_code_ref<ql_stream_ioctl_fun_t> ioctl_fun;
    ql_uint_t events;
    ql_uint_t revents;
};

// Entries keyed by the object's identity, so an object has one entry however
// often it is registered or listed.
struct poll_set_t {
    ql_map_t map;
};

static poll_obj_t *poll_entry(ql_map_elem_t *elem) {
    return ql_obj_to_ptr<poll_obj_t>(elem->value);
}

static void poll_set_init(poll_set_t *poll_set, size_t n) {
    ql_map_init(&poll_set->map, n);
}

static void poll_set_deinit(poll_set_t *poll_set) {
    ql_map_deinit(&poll_set->map);
}

static void poll_set_add_obj(poll_set_t *poll_set, const ql_obj_t *objects, size_t count, ql_uint_t events,
                             bool or_events) {
    for (size_t i = 0; i < count; i++) {
        ql_map_elem_t *elem = ql_map_lookup(&poll_set->map, ql_obj_id(objects[i]), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        if (elem->value == QL_OBJ_NULL) {
            const ql_stream_p_t *stream = ql_get_stream_raise(objects[i], QL_STREAM_OP_IOCTL);
            poll_obj_t *entry = m_new<poll_obj_t>(1);
            entry->obj = objects[i];
            entry->ioctl_fun = stream->ioctl;
            entry->events = events;
            entry->revents = 0;
            elem->value = QL_OBJ_FROM_PTR(entry);
        } else if (or_events) {
            poll_entry(elem)->events |= events;
        } else {
            poll_entry(elem)->events = events;
        }
    }
}

// One pass over every entry; answers the count of ready entries and, when
// rwx_num is given, the readable, writable and exceptional counts.
static ql_uint_t poll_set_poll_once(poll_set_t *poll_set, size_t *rwx_num) {
    ql_uint_t n_ready = 0;
    for (size_t i = 0; i < poll_set->map.alloc; ++i) {
        if (!ql_map_slot_is_filled(&poll_set->map, i)) {
            continue;
        }
        poll_obj_t *entry = poll_entry(&poll_set->map.table[i]);
        int errcode = 0;
        ql_uint_t ret = entry->ioctl_fun(entry->obj, QL_STREAM_POLL, entry->events, &errcode);
        entry->revents = ret;
        if (ret == QL_STREAM_ERROR) {
            ql_raise_OSError(errcode);
        }
        if (ret != 0) {
            n_ready++;
            if (rwx_num != nullptr) {
                if (ret & QL_STREAM_POLL_RD) {
                    rwx_num[0]++;
                }
                if (ret & QL_STREAM_POLL_WR) {
                    rwx_num[1]++;
                }
                if (ret & ~(ql_uint_t)(QL_STREAM_POLL_RD | QL_STREAM_POLL_WR)) {
                    rwx_num[2]++;
                }
            }
        }
    }
    return n_ready;
}

// The registered streams and their masks, for the port's idle between
// passes; `waits` grows with the set and is refilled on every pass, since a
// stream's ioctl may have changed the set.
static size_t poll_set_fill_waits(poll_set_t *poll_set, ql_poll_wait_t **waits, size_t *capacity) {
    if (*capacity < poll_set->map.used) {
        *waits = m_renew<ql_poll_wait_t>(*waits, poll_set->map.used);
        *capacity = poll_set->map.used;
    }
    size_t n = 0;
    for (size_t i = 0; i < poll_set->map.alloc && n < *capacity; ++i) {
        if (ql_map_slot_is_filled(&poll_set->map, i)) {
            poll_obj_t *entry = poll_entry(&poll_set->map.table[i]);
            (*waits)[n++] = ql_poll_wait_t{entry->obj, entry->events};
        }
    }
    return n;
}

// Passes until something is ready, the time-out (milliseconds, or
// POLL_NO_LIMIT) has passed or an exception is pending.  A time-out of 0
// makes exactly one pass.  Between passes the background callbacks run and
// the port idles the main task until a stream may be ready (or the time-out,
// console input, Ctrl-C or background work wakes it).
static ql_uint_t poll_set_poll_until_ready_or_timeout(poll_set_t *poll_set, size_t *rwx_num, ql_uint_t timeout) {
    ql_uint_t start_ticks = supervisor_ticks_ms32();
    ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    ql_poll_wait_t *waits = nullptr;
    size_t capacity = 0;
    for (;;) {
        ql_uint_t n_ready = poll_set_poll_once(poll_set, rwx_num);
        ql_uint_t elapsed = supervisor_ticks_ms32() - start_ticks;
        if (n_ready > 0 || (timeout != POLL_NO_LIMIT && elapsed >= timeout) || ql_hal_is_interrupted()) {
            m_del(waits);
            return n_ready;
        }
        if (timeout == POLL_NO_LIMIT) {
            ql_event_wait_indefinite();
        } else {
            ql_event_wait_ms(timeout - elapsed);
        }
        size_t count = poll_set_fill_waits(poll_set, &waits, &capacity);
        elapsed = supervisor_ticks_ms32() - start_ticks;
        if (timeout == POLL_NO_LIMIT || elapsed < timeout) {
            ql_port_poll_idle(waits, count, timeout == POLL_NO_LIMIT ? POLL_NO_LIMIT : timeout - elapsed);
        }
    }
}

// select(rlist, wlist, xlist[, timeout]): the timeout in seconds, None or a
// negative value for no limit.
static ql_obj_t select_select(size_t n_args, const ql_obj_t *args) {
    ql_uint_t timeout = POLL_NO_LIMIT;
    if (n_args == 4 && args[3] != ql_const_none) {
        ql_float_t seconds = ql_obj_get_float(args[3]);
        // The limit is an unsigned 32-bit count of milliseconds; an infinite
        // one is no limit.
        ql_float_t ms = seconds * 1000.0f;
        if (seconds >= 0.0f && !std::isinf(ms)) {
            timeout = (ql_uint_t)(uint64_t)fmodf(truncf(ms), 4294967296.0f);
        }
    }
    ql_obj_items_t r_items = ql_obj_get_items(args[0]);
    ql_obj_items_t w_items = ql_obj_get_items(args[1]);
    ql_obj_items_t x_items = ql_obj_get_items(args[2]);

    // Entering the objects runs no Python code: the lists are read as they are.
    poll_set_t poll_set;
    poll_set_init(&poll_set, r_items.size() + w_items.size() + x_items.size());
    poll_set_add_obj(&poll_set, r_items.data(), r_items.size(), QL_STREAM_POLL_RD, true);
    poll_set_add_obj(&poll_set, w_items.data(), w_items.size(), QL_STREAM_POLL_WR, true);
    poll_set_add_obj(&poll_set, x_items.data(), x_items.size(), QL_STREAM_POLL_ERR | QL_STREAM_POLL_HUP, true);

    size_t rwx_num[3] = {0, 0, 0};
    poll_set_poll_until_ready_or_timeout(&poll_set, rwx_num, timeout);

    ql_obj_t list_array[3];
    for (int k = 0; k < 3; k++) {
        list_array[k] = ql_obj_new_list(rwx_num[k], nullptr);
        rwx_num[k] = 0;
    }
    for (size_t i = 0; i < poll_set.map.alloc; ++i) {
        if (!ql_map_slot_is_filled(&poll_set.map, i)) {
            continue;
        }
        background_callback_run_all();
        poll_obj_t *entry = poll_entry(&poll_set.map.table[i]);
        ql_uint_t revents = entry->revents;
        if (revents & QL_STREAM_POLL_RD) {
            ql_obj_to_ptr<ql_obj_list_t>(list_array[0])->items[rwx_num[0]++] = entry->obj;
        }
        if (revents & QL_STREAM_POLL_WR) {
            ql_obj_to_ptr<ql_obj_list_t>(list_array[1])->items[rwx_num[1]++] = entry->obj;
        }
        if (revents & ~(ql_uint_t)(QL_STREAM_POLL_RD | QL_STREAM_POLL_WR)) {
            ql_obj_to_ptr<ql_obj_list_t>(list_array[2])->items[rwx_num[2]++] = entry->obj;
        }
    }
    poll_set_deinit(&poll_set);
    return ql_obj_new_tuple(3, list_array);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(select_select_obj, 3, 4, select_select);

// ---------------------------------------------------------------------------
// poll objects

struct ql_obj_poll_t {
    ql_obj_base_t base;
    poll_set_t poll_set;
    int16_t iter_cnt;
    int16_t iter_idx;
    int flags;
    ql_obj_t ret_tuple;
};

extern const ql_obj_type_t ql_type_poll;

static ql_obj_t poll_register(size_t n_args, const ql_obj_t *args) {
    ql_obj_poll_t *self = ql_obj_to_ptr<ql_obj_poll_t>(args[0]);
    ql_uint_t events = QL_STREAM_POLL_RD | QL_STREAM_POLL_WR;
    if (n_args == 3) {
        events = (ql_uint_t)ql_obj_get_int(args[2]);
    }
    poll_set_add_obj(&self->poll_set, &args[1], 1, events, false);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_register_obj, 2, 3, poll_register);

static ql_obj_t poll_unregister(ql_obj_t self_in, ql_obj_t obj_in) {
    ql_obj_poll_t *self = ql_obj_to_ptr<ql_obj_poll_t>(self_in);
    ql_map_lookup(&self->poll_set.map, ql_obj_id(obj_in), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(poll_unregister_obj, poll_unregister);

static ql_obj_t poll_modify(ql_obj_t self_in, ql_obj_t obj_in, ql_obj_t eventmask_in) {
    ql_obj_poll_t *self = ql_obj_to_ptr<ql_obj_poll_t>(self_in);
    ql_map_elem_t *elem = ql_map_lookup(&self->poll_set.map, ql_obj_id(obj_in), QL_MAP_LOOKUP);
    if (elem == nullptr) {
        ql_raise_OSError(ENOENT);
    }
    poll_entry(elem)->events = (ql_uint_t)ql_obj_get_int(eventmask_in);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_3(poll_modify_obj, poll_modify);

// The wait of poll and ipoll: a timeout in milliseconds, None or a negative
// value for no limit.
static ql_uint_t poll_poll_internal(size_t n_args, const ql_obj_t *args) {
    ql_obj_poll_t *self = ql_obj_to_ptr<ql_obj_poll_t>(args[0]);
    ql_uint_t timeout = POLL_NO_LIMIT;
    if (n_args >= 2 && args[1] != ql_const_none) {
        ql_int_t ms = ql_obj_get_int(args[1]);
        if (ms >= 0) {
            timeout = (ql_uint_t)ms;
        }
    }
    self->flags = n_args >= 3 ? ql_obj_get_int(args[2]) : 0;
    return poll_set_poll_until_ready_or_timeout(&self->poll_set, nullptr, timeout);
}

static ql_obj_t poll_poll(size_t n_args, const ql_obj_t *args) {
    ql_obj_poll_t *self = ql_obj_to_ptr<ql_obj_poll_t>(args[0]);
    ql_uint_t n_ready = poll_poll_internal(n_args, args);
    ql_obj_t ret_list = ql_obj_new_list(n_ready, nullptr);
    ql_obj_list_t *list = ql_obj_to_ptr<ql_obj_list_t>(ret_list);
    size_t n = 0;
    for (size_t i = 0; i < self->poll_set.map.alloc && n < n_ready; ++i) {
        if (!ql_map_slot_is_filled(&self->poll_set.map, i)) {
            continue;
        }
        poll_obj_t *entry = poll_entry(&self->poll_set.map.table[i]);
        if (entry->revents != 0) {
            const ql_obj_t pair[2] = {entry->obj, ql_obj_new_int_from_uint(entry->revents)};
            list->items[n++] = ql_obj_new_tuple(2, pair);
        }
    }
    list->len = n;
    return ret_list;
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_poll_obj, 1, 2, poll_poll);

static ql_obj_t poll_ipoll(size_t n_args, const ql_obj_t *args) {
    ql_obj_poll_t *self = ql_obj_to_ptr<ql_obj_poll_t>(args[0]);
    if (self->ret_tuple == QL_OBJ_NULL) {
        self->ret_tuple = ql_obj_new_tuple(2, nullptr);
    }
    int n_ready = (int)poll_poll_internal(n_args, args);
    self->iter_cnt = (int16_t)n_ready;
    self->iter_idx = 0;
    return args[0];
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_ipoll_obj, 1, 3, poll_ipoll);

// One step of the iteration after ipoll: the shared 2-tuple refilled with the
// next ready entry.  Entries removed or added since ipoll end it early.
static ql_obj_t poll_iternext(ql_obj_t self_in) {
    ql_obj_poll_t *self = ql_obj_to_ptr<ql_obj_poll_t>(self_in);
    if (self->iter_cnt == 0) {
        return QL_OBJ_NULL;
    }
    self->iter_cnt--;
    for (size_t i = (size_t)self->iter_idx; i < self->poll_set.map.alloc; ++i) {
        self->iter_idx++;
        if (!ql_map_slot_is_filled(&self->poll_set.map, i)) {
            continue;
        }
        poll_obj_t *entry = poll_entry(&self->poll_set.map.table[i]);
        if (entry->revents != 0) {
            ql_obj_tuple_t *t = ql_obj_to_ptr<ql_obj_tuple_t>(self->ret_tuple);
            t->items[0] = entry->obj;
            t->items[1] = ql_obj_new_int_from_uint(entry->revents);
            if (self->flags & 1) {
                // One-shot: not reported again until modify or register.
                entry->events = 0;
            }
            return self->ret_tuple;
        }
    }
    self->iter_cnt = 0;
    return QL_OBJ_NULL;
}

static const ql_rom_map_elem_t poll_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_register), QL_ROM_PTR(&poll_register_obj)},
    {QL_ROM_QSTR(QL_QSTR_unregister), QL_ROM_PTR(&poll_unregister_obj)},
    {QL_ROM_QSTR(QL_QSTR_modify), QL_ROM_PTR(&poll_modify_obj)},
    {QL_ROM_QSTR(QL_QSTR_poll), QL_ROM_PTR(&poll_poll_obj)},
    {QL_ROM_QSTR(QL_QSTR_ipoll), QL_ROM_PTR(&poll_ipoll_obj)},
};
static QL_DEFINE_CONST_DICT(poll_locals_dict, poll_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_poll, QL_QSTR_poll, QL_TYPE_FLAG_ITER_NEXT, iter, poll_iternext, locals_dict,
                         &poll_locals_dict);

static ql_obj_t select_poll(void) {
    ql_obj_poll_t *poll = ql_obj_malloc<ql_obj_poll_t>(&ql_type_poll);
    poll_set_init(&poll->poll_set, 0);
    poll->iter_cnt = 0;
    poll->ret_tuple = QL_OBJ_NULL;
    return QL_OBJ_FROM_PTR(poll);
}
static QL_DEFINE_CONST_FUN_OBJ_0(select_poll_obj, select_poll);

static const ql_rom_map_elem_t ql_module_select_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_select)},
    {QL_ROM_QSTR(QL_QSTR_select), QL_ROM_PTR(&select_select_obj)},
    {QL_ROM_QSTR(QL_QSTR_poll), QL_ROM_PTR(&select_poll_obj)},
    {QL_ROM_QSTR(QL_QSTR_POLLIN), QL_ROM_INT(QL_STREAM_POLL_RD)},
    {QL_ROM_QSTR(QL_QSTR_POLLOUT), QL_ROM_INT(QL_STREAM_POLL_WR)},
    {QL_ROM_QSTR(QL_QSTR_POLLERR), QL_ROM_INT(QL_STREAM_POLL_ERR)},
    {QL_ROM_QSTR(QL_QSTR_POLLHUP), QL_ROM_INT(QL_STREAM_POLL_HUP)},
};
static QL_DEFINE_CONST_DICT(ql_module_select_globals, ql_module_select_globals_table);

extern const ql_obj_module_t ql_module_select;
const ql_obj_module_t ql_module_select = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&ql_module_select_globals)};
QL_REGISTER_MODULE(QL_QSTR_select, ql_module_select);

// The _asyncio module: the native core of an event loop written in Python.
// TaskQueue orders tasks by the tick at which they are due, in a pairing heap
// whose nodes are the tasks themselves; Task wraps a coroutine, can be
// awaited by other tasks and cancelled.  Task iteration and cancel read the
// event loop's globals (the asyncio context) for cur_task, _task_queue and
// CancelledError.
#include "py/loopcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/pairheap.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "supervisor/shared/tick.h"

// Ticks are 29-bit millisecond counts that wrap.
#define TICKS_PERIOD (1 << 29)
#define TICKS_MAX (TICKS_PERIOD - 1)
#define TICKS_HALFPERIOD (TICKS_PERIOD / 2)

// The root of a queue carries this in its `next` link (no node address has
// bit 1 set), so that a task heading one queue is never pushed into another.
#define ROOT_MARK 2u

struct ql_obj_task_t {
    ql_pairheap_t pairheap;
    ql_obj_t coro;
    ql_obj_t data;
    ql_obj_t state;
    ql_obj_t ph_key;
};

struct ql_obj_task_queue_t {
    ql_obj_base_t base;
    ql_ptr<ql_obj_task_t> heap;
};

extern const ql_obj_type_t task_queue_type;
extern const ql_obj_type_t task_type;

// a - b on the wrapping clock, in -2**28 .. 2**28 - 1.
static ql_int_t ticks_diff(ql_obj_t t1, ql_obj_t t0) {
    ql_int_t diff = ((QL_OBJ_SMALL_INT_VALUE(t1) - QL_OBJ_SMALL_INT_VALUE(t0) + TICKS_HALFPERIOD) & TICKS_MAX) -
                    TICKS_HALFPERIOD;
    return diff;
}

static bool task_lt(ql_pairheap_t *n1, ql_pairheap_t *n2) {
    return ticks_diff(reinterpret_cast<ql_obj_task_t *>(n1)->ph_key,
                      reinterpret_cast<ql_obj_task_t *>(n2)->ph_key) < 0;
}

// The asyncio context's entry `name`; KeyError when it has none, and a clear
// error when no event loop has given a context in this run.
static ql_obj_t context_get(qstr name) {
    ql_obj_t context = QL_STATE_VM(asyncio_context);
    if (context == QL_OBJ_NULL) {
        ql_raise_RuntimeError(QL_MSG(asyncio_no_context));
    }
    return ql_obj_subscr(context, QL_OBJ_NEW_QSTR(name), QL_OBJ_SENTINEL);
}

static ql_obj_task_t *task_arg(ql_obj_t obj) {
    ql_arg_validate_type(obj, &task_type, QL_QSTR_task);
    return ql_obj_to_ptr<ql_obj_task_t>(obj);
}

// ---------------------------------------------------------------------------
// TaskQueue

// The heap leaves the queue record unmarked for an operation and goes back
// with its root marked.
static ql_pairheap_t *queue_take_heap(ql_obj_task_queue_t *queue) {
    if (!queue->heap) {
        return nullptr;
    }
    ql_pairheap_t *heap = &queue->heap->pairheap;
    heap->next = 0;
    return heap;
}

static void queue_set_heap(ql_obj_task_queue_t *queue, ql_pairheap_t *heap) {
    queue->heap = reinterpret_cast<ql_obj_task_t *>(heap);
    if (heap != nullptr) {
        heap->next = ROOT_MARK;
    }
}

static ql_obj_t task_queue_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)args;
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 0, false));
    ql_obj_task_queue_t *self = ql_obj_malloc<ql_obj_task_queue_t>(type);
    self->heap = nullptr;
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t task_queue_peek(ql_obj_t self_in) {
    ql_obj_task_queue_t *self = ql_obj_to_ptr<ql_obj_task_queue_t>(self_in);
    return self->heap ? QL_OBJ_FROM_PTR(self->heap.get()) : ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(task_queue_peek_obj, task_queue_peek);

static ql_obj_t task_queue_push(size_t n_args, const ql_obj_t *args) {
    ql_obj_task_queue_t *self = ql_obj_to_ptr<ql_obj_task_queue_t>(args[0]);
    ql_obj_task_t *task = task_arg(args[1]);
    ql_obj_t key;
    if (n_args == 2) {
        key = supervisor_ticks_ms();
    } else {
        key = args[2];
        if (ql_obj_is_type(key, &ql_type_int)) {
            // A long int: the key is a tick count, which fits a small int.
            ql_raise_msg(&ql_type_OverflowError, QL_MSG(small_int_overflow));
        }
        if (!ql_obj_is_small_int(key)) {
            ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), QL_QSTR_key, QL_QSTR_int,
                                    (qstr)ql_obj_get_type(key)->name);
        }
    }
    if (task->pairheap.next != 0 || task->pairheap.child != nullptr) {
        ql_raise_RuntimeError(QL_MSG(asyncio_task_already_queued));
    }
    task->data = ql_const_none;
    task->ph_key = key;
    queue_set_heap(self, ql_pairheap_push(task_lt, queue_take_heap(self), &task->pairheap));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(task_queue_push_obj, 2, 3, task_queue_push);

static ql_obj_t task_queue_pop(ql_obj_t self_in) {
    ql_obj_task_queue_t *self = ql_obj_to_ptr<ql_obj_task_queue_t>(self_in);
    ql_pairheap_t *top = queue_take_heap(self);
    if (top == nullptr) {
        ql_raise_IndexError(QL_MSG(asyncio_empty_heap));
    }
    queue_set_heap(self, ql_pairheap_pop(task_lt, top));
    return QL_OBJ_FROM_PTR(top);
}
static QL_DEFINE_CONST_FUN_OBJ_1(task_queue_pop_obj, task_queue_pop);

static ql_obj_t task_queue_remove(ql_obj_t self_in, ql_obj_t task_in) {
    ql_obj_task_queue_t *self = ql_obj_to_ptr<ql_obj_task_queue_t>(self_in);
    ql_obj_task_t *task = task_arg(task_in);
    // A task heading another queue is not in this one.
    if (task != self->heap.get() && task->pairheap.next == ROOT_MARK) {
        return ql_const_none;
    }
    queue_set_heap(self, ql_pairheap_delete(task_lt, queue_take_heap(self), &task->pairheap));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(task_queue_remove_obj, task_queue_remove);

static const ql_rom_map_elem_t task_queue_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_peek), QL_ROM_PTR(&task_queue_peek_obj)},
    {QL_ROM_QSTR(QL_QSTR_push), QL_ROM_PTR(&task_queue_push_obj)},
    {QL_ROM_QSTR(QL_QSTR_pop), QL_ROM_PTR(&task_queue_pop_obj)},
    {QL_ROM_QSTR(QL_QSTR_remove), QL_ROM_PTR(&task_queue_remove_obj)},
};
static QL_DEFINE_CONST_DICT(task_queue_locals_dict, task_queue_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(task_queue_type, QL_QSTR_TaskQueue, QL_TYPE_FLAG_NONE, make_new, task_queue_make_new,
                         locals_dict, &task_queue_locals_dict);

// ---------------------------------------------------------------------------
// Task

static bool task_is_done(ql_obj_task_t *task) {
    return task->state == ql_const_none || task->state == ql_const_false;
}

static ql_obj_t task_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 2, false));
    ql_obj_task_t *self = ql_obj_malloc<ql_obj_task_t>(type);
    ql_pairheap_init_node(&self->pairheap);
    self->coro = args[0];
    self->data = ql_const_none;
    self->state = ql_const_true;
    self->ph_key = QL_OBJ_NEW_SMALL_INT(0);
    if (n_args == 2) {
        QL_STATE_VM(asyncio_context) = args[1];
    }
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t task_done(ql_obj_t self_in) {
    return ql_obj_new_bool(task_is_done(ql_obj_to_ptr<ql_obj_task_t>(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(task_done_obj, task_done);

// Calls obj.method(arg).
static void call_method_1(ql_obj_t obj, qstr method, ql_obj_t arg) {
    ql_obj_t call[3];
    ql_load_method(obj, method, call);
    call[2] = arg;
    ql_call_method_n_kw(1, 0, call);
}

// The innermost task of the chain of tasks that `task` waits on, through
// `data`.  A program builds the chain and may close it into a cycle (a task
// that awaited itself, or `data` set by hand): the walk keeps a mark that
// moves to the walker at each doubling of the steps, so it meets the mark
// within twice the cycle's length and refuses it.
static ql_obj_t innermost_awaited(ql_obj_t task) {
    ql_obj_t mark = task;
    size_t steps = 0;
    size_t lap = 1;
    for (;;) {
        ql_obj_t data = ql_obj_to_ptr<ql_obj_task_t>(task)->data;
        if (!ql_obj_is_type(data, &task_type)) {
            return task;
        }
        task = data;
        if (task == mark) {
            ql_raise_RuntimeError(QL_MSG(asyncio_wait_cycle));
        }
        if (++steps == lap) {
            mark = task;
            steps = 0;
            lap *= 2;
        }
        ql_loop_turn();
    }
}

static ql_obj_t task_cancel(ql_obj_t self_in) {
    ql_obj_task_t *self = ql_obj_to_ptr<ql_obj_task_t>(self_in);
    if (task_is_done(self)) {
        return ql_const_false;
    }
    if (context_get(QL_QSTR_cur_task) == self_in) {
        ql_raise_RuntimeError(QL_MSG(asyncio_cant_cancel_self));
    }
    self_in = innermost_awaited(self_in);
    self = ql_obj_to_ptr<ql_obj_task_t>(self_in);
    ql_obj_t task_queue = context_get(QL_QSTR__task_queue);
    ql_obj_t dest[2];
    ql_load_method_maybe(self->data, QL_QSTR_remove, dest);
    if (dest[0] != QL_OBJ_NULL) {
        // Waiting in some other queue: move it to the run queue, due now.
        call_method_1(self->data, QL_QSTR_remove, self_in);
        call_method_1(task_queue, QL_QSTR_push, self_in);
    } else if (ticks_diff(self->ph_key, supervisor_ticks_ms()) > 0) {
        // Sleeping: wake it now.
        call_method_1(task_queue, QL_QSTR_remove, self_in);
        call_method_1(task_queue, QL_QSTR_push, self_in);
    }
    self->data = context_get(QL_QSTR_CancelledError);
    return ql_const_true;
}
static QL_DEFINE_CONST_FUN_OBJ_1(task_cancel_obj, task_cancel);

// Starting to wait on a task (iter(task), await task, __await__): marks it
// as awaited, giving it a queue for its waiters while it runs.
static ql_obj_t task_getiter(ql_obj_t self_in, ql_obj_iter_buf_t *iter_buf) {
    (void)iter_buf;
    ql_obj_task_t *self = ql_obj_to_ptr<ql_obj_task_t>(self_in);
    if (task_is_done(self)) {
        self->state = ql_const_false;
    } else if (self->state == ql_const_true) {
        self->state = task_queue_make_new(&task_queue_type, 0, 0, nullptr);
    } else if (!ql_obj_is_type(self->state, &task_queue_type)) {
        ql_raise_RuntimeError(QL_MSG(asyncio_cant_wait));
    }
    return self_in;
}

static ql_obj_t task_await(ql_obj_t self_in) {
    return task_getiter(self_in, nullptr);
}
static QL_DEFINE_CONST_FUN_OBJ_1(task_await_obj, task_await);

// One step of waiting: a done task ends the wait (raising what the event
// loop left in data); otherwise the current task parks in this task's waiter
// queue and the step yields None.
static ql_obj_t task_iternext(ql_obj_t self_in) {
    ql_obj_task_t *self = ql_obj_to_ptr<ql_obj_task_t>(self_in);
    if (task_is_done(self)) {
        if (self->data == ql_const_none) {
            return QL_OBJ_NULL;
        }
        nlr_jump(ql_make_raise_obj(self->data));
    }
    if (!ql_obj_is_type(self->state, &task_queue_type)) {
        ql_raise_RuntimeError(QL_MSG(asyncio_cant_wait));
    }
    ql_obj_t cur_task = context_get(QL_QSTR_cur_task);
    ql_obj_task_t *waiter = task_arg(cur_task);
    const ql_obj_t push_args[2] = {self->state, cur_task};
    task_queue_push(2, push_args);
    waiter->data = self_in;
    return ql_const_none;
}

static const ql_getiter_iternext_funcs_t task_getiter_iternext = {task_getiter, task_iternext};

// Attributes: coro, data, state and ph_key read; data and state written;
// nothing deleted.  Methods come from the locals table.
static void task_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    ql_obj_task_t *self = ql_obj_to_ptr<ql_obj_task_t>(self_in);
    if (dest[0] == QL_OBJ_NULL) {
        switch (attr) {
            case QL_QSTR_coro:
                dest[0] = self->coro;
                return;
            case QL_QSTR_data:
                dest[0] = self->data;
                return;
            case QL_QSTR_state:
                dest[0] = self->state;
                return;
            case QL_QSTR_ph_key:
                dest[0] = self->ph_key;
                return;
            default:
                dest[1] = QL_OBJ_SENTINEL;
                return;
        }
    }
    if (dest[1] == QL_OBJ_NULL) {
        return;
    }
    if (attr == QL_QSTR_data) {
        self->data = dest[1];
        dest[0] = QL_OBJ_NULL;
    } else if (attr == QL_QSTR_state) {
        self->state = dest[1];
        dest[0] = QL_OBJ_NULL;
    }
}

static const ql_rom_map_elem_t task_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_done), QL_ROM_PTR(&task_done_obj)},
    {QL_ROM_QSTR(QL_QSTR_cancel), QL_ROM_PTR(&task_cancel_obj)},
    {QL_ROM_QSTR(QL_QSTR___await__), QL_ROM_PTR(&task_await_obj)},
};
static QL_DEFINE_CONST_DICT(task_locals_dict, task_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(task_type, QL_QSTR_Task, QL_TYPE_FLAG_ITER_PAIR, make_new, task_make_new, attr, task_attr,
                         iter, &task_getiter_iternext, locals_dict, &task_locals_dict);

// ---------------------------------------------------------------------------

static const ql_rom_map_elem_t ql_module_asyncio_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR__asyncio)},
    {QL_ROM_QSTR(QL_QSTR_TaskQueue), QL_ROM_PTR(&task_queue_type)},
    {QL_ROM_QSTR(QL_QSTR_Task), QL_ROM_PTR(&task_type)},
};
static QL_DEFINE_CONST_DICT(ql_module_asyncio_globals, ql_module_asyncio_globals_table);

extern const ql_obj_module_t ql_module__asyncio;
const ql_obj_module_t ql_module__asyncio = {{&ql_type_module},
                                            const_cast<ql_obj_dict_t *>(&ql_module_asyncio_globals)};
QL_REGISTER_MODULE(QL_QSTR__asyncio, ql_module__asyncio);

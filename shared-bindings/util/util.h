// Helpers the bindings of hardware, display and audio modules share: the
// error for deinitialised objects, printing and construction through
// properties, and path existence.
#pragma once
#include "py/argcheck.h"
#include "py/obj.h"
#include "py/objproperty.h"

// The one ValueError every binding raises for an object used after deinit.
QL_NORETURN void raise_deinited_error(void);
// RuntimeError "Function requires lock": a bus used without holding its lock.
QL_NORETURN void bk_raise_lock_required(void);
// Code on a thread of its own (a sound source's read on the audio output's
// thread) runs only while the program's thread is suspended inside one of
// its native calls, which may be working on any object: a call that frees
// native state (a deinit, releasing the displays) made there would leave
// that call with released state.  Raises RuntimeError there; passes on the
// program's thread and in the collector's sweep, which frees only what no
// call can reach.
void bk_refuse_free_on_other_thread(void);
// Prints "Type(name=value, ...)" with the current value of each property.
void properties_print_helper(const ql_print_t *print, ql_obj_t self_in, const ql_arg_t *properties,
                             size_t n_properties);
// Stores each parsed value that was given (not null) through the property's
// setter, which validates it.
void properties_construct_helper(ql_obj_t self_in, const ql_arg_t *args, const ql_arg_val_t *vals, size_t n_args);
// Whether the path names something on the filesystem.  A KeyboardInterrupt
// or a reload raised while asking passes through.
bool path_exists(const char *path);

// Constant properties of a binding's locals table: read-only, read-write and
// write-only, over constant function objects.
#define BK_PROPERTY_GETTER(name, getter)                                                   \
    const ql_obj_property_t name = {{&ql_type_property},                                   \
                                    {QL_OBJ_FROM_PTR(getter), ql_const_none, ql_const_none}}
#define BK_PROPERTY_GETSET(name, getter, setter)                                           \
    const ql_obj_property_t name = {{&ql_type_property},                                   \
                                    {QL_OBJ_FROM_PTR(getter), QL_OBJ_FROM_PTR(setter), ql_const_none}}
#define BK_PROPERTY_SETTER(name, setter)                                                   \
    const ql_obj_property_t name = {{&ql_type_property},                                   \
                                    {ql_const_none, QL_OBJ_FROM_PTR(setter), ql_const_none}}

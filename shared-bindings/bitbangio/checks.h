// The checks both software buses' methods make: the deinitialised error,
// then, for transfers and configuration, the lock rule.
#pragma once
#include "py/runtime.h"
#include "shared-bindings/util/util.h"
#include "supervisor/shared/translate/translate.h"

template <class T, bool (*deinited)(T *)>
T *bitbangio_checked(ql_obj_t self_in) {
    T *self = ql_obj_to_ptr<T>(self_in);
    if (deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// RuntimeError "Function requires lock" unless someone holds the lock.
template <class T, bool (*deinited)(T *), bool (*has_lock)(T *)>
T *bitbangio_locked(ql_obj_t self_in) {
    T *self = bitbangio_checked<T, deinited>(self_in);
    if (!has_lock(self)) {
        ql_raise_RuntimeError(QL_MSG(function_requires_lock));
    }
    return self;
}

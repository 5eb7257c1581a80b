// Generators and coroutines: objects holding the frame of a suspended
// bytecode function, resumed by iteration, send, throw and close.
#pragma once
#include "py/bc.h"
#include "py/obj.h"

// The types of functions whose body yields (calling them makes the object
// below instead of running the body).
extern const ql_obj_type_t ql_type_gen_wrap;
extern const ql_obj_type_t ql_type_coro_wrap;
extern const ql_obj_type_t ql_type_gen_instance;
extern const ql_obj_type_t ql_type_coro_instance;

// pend_exc is None while idle with nothing pending, an exception to throw
// in at the next resumption, or null while the generator runs.  The frame's
// ip is null once the generator has finished.
struct ql_obj_gen_instance_t {
    ql_obj_base_t base;
    ql_obj_t pend_exc;
    ql_code_state_t code_state;
};

// Resumes the generator with a value to send or an exception to throw; the
// yielded value, the returned value or the exception goes to *ret_val.
ql_vm_return_kind_t ql_obj_gen_resume(ql_obj_t self_in, ql_obj_t send_value, ql_obj_t throw_value, ql_obj_t *ret_val);

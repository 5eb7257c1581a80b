// The random module's binding: argument checks and range errors over the
// shared generator.
#include "shared-bindings/random/__init__.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"

// Converts Python arguments for the random module, rejects empty or out-of-range requests and
// passes the rest to the shared_modules_random operations, which draw on one common state. Those
// operations leave the range checks to their caller, so the checks here must stay ahead of the
// calls. Seeding uses the truncating conversion: an int wider than a machine word loses its high
// bits instead of raising.
static ql_obj_t random_seed(ql_obj_t seed_in) {
    shared_modules_random_seed((ql_uint_t)ql_obj_get_int_truncated(seed_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

static ql_obj_t random_getrandbits(ql_obj_t num_in) {
    ql_int_t n = ql_obj_get_int(num_in);
    // Checked before the cast to uint8_t, which would turn 256 into 0. Zero bits is a valid
    // request.
    if (n < 0 || n > 32) {
        ql_raise_ValueError(QL_NO_MSG);
    }
    return ql_obj_new_int_from_uint(shared_modules_random_getrandbits((uint8_t)n));
}
static QL_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

static ql_obj_t random_randrange(size_t n_args, const ql_obj_t *args) {
    ql_int_t start = 0;
    ql_int_t stop;
    if (n_args == 1) {
        stop = ql_obj_get_int(args[0]);
    } else {
        start = ql_obj_get_int(args[0]);
        stop = ql_obj_get_int(args[1]);
    }
    if (n_args < 3) {
        if (start >= stop) {
            ql_raise_ValueError(QL_MSG(random_stop_not_reachable));
        }
        // The subtraction is unsigned because the distance from a large negative start to a large
        // positive stop can overflow the signed type.
        return ql_obj_new_int(shared_modules_random_randrange(start, (ql_uint_t)stop - (ql_uint_t)start, 1));
    }
    ql_int_t step = ql_obj_get_int(args[2]);
    if (step == 0) {
        ql_raise_ValueError_varg(QL_MSG(step_cannot_be_zero), QL_QSTR_randrange);
    }
    // Counted in 64 bits: the span of two machine ints does not fit one.
    int64_t span = (int64_t)stop - start;
    // Division rounded away from zero, so a partial last step still counts. range(0, 10, 3) gives
    // (10 + 2) / 3 = 4 elements: 0, 3, 6, 9. range(10, 0, -3) gives (-10 - 2) / -3 = 4: 10, 7, 4,
    // 1.
    int64_t count = step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
    // A step that leads away from stop, or start equal to stop, ends here: range(5, 0, 2) counts
    // (-5 + 1) / 2 = -2.
    if (count <= 0) {
        ql_raise_ValueError(QL_MSG(random_invalid_step));
    }
    return ql_obj_new_int(shared_modules_random_randrange(start, (ql_uint_t)count, step));
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

static ql_obj_t random_randint(ql_obj_t a_in, ql_obj_t b_in) {
    ql_int_t a = ql_obj_get_int(a_in);
    ql_int_t b = ql_obj_get_int(b_in);
    // Both ends are included, so equal bounds are valid and give that one value.
    if (b < a) {
        ql_raise_ValueError(QL_NO_MSG);
    }
    return ql_obj_new_int(shared_modules_random_randint(a, b));
}
static QL_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

static ql_obj_t random_choice(ql_obj_t seq) {
    ql_int_t len = ql_obj_get_int(ql_obj_len(seq));
    // An empty sequence must be refused here, since randbelow needs a bound of at least 1.
    if (len == 0) {
        ql_raise_IndexError(QL_MSG(random_empty_sequence));
    }
    // The index runs from 0 to len - 1, and the sentinel as value asks the subscript call to load
    // the item, not store or delete it.
    return ql_obj_subscr(seq, QL_OBJ_NEW_SMALL_INT((ql_int_t)shared_modules_random_randbelow((ql_uint_t)len)),
                         QL_OBJ_SENTINEL);
}
static QL_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

static ql_obj_t random_random(void) {
    return ql_obj_new_float(shared_modules_random_random());
}
static QL_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

static ql_obj_t random_uniform(ql_obj_t a_in, ql_obj_t b_in) {
    // The bounds need no order check: with a + (b - a) * random(), a b below a just runs downwards
    // from a.
    return ql_obj_new_float(shared_modules_random_uniform(ql_obj_get_float(a_in), ql_obj_get_float(b_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

static const ql_rom_map_elem_t ql_module_random_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_random)},
    {QL_ROM_QSTR(QL_QSTR_seed), QL_ROM_PTR(&random_seed_obj)},
    {QL_ROM_QSTR(QL_QSTR_getrandbits), QL_ROM_PTR(&random_getrandbits_obj)},
    {QL_ROM_QSTR(QL_QSTR_randrange), QL_ROM_PTR(&random_randrange_obj)},
    {QL_ROM_QSTR(QL_QSTR_randint), QL_ROM_PTR(&random_randint_obj)},
    {QL_ROM_QSTR(QL_QSTR_choice), QL_ROM_PTR(&random_choice_obj)},
    {QL_ROM_QSTR(QL_QSTR_random), QL_ROM_PTR(&random_random_obj)},
    {QL_ROM_QSTR(QL_QSTR_uniform), QL_ROM_PTR(&random_uniform_obj)},
};
BK_DEFINE_MODULE(random, ql_module_random_globals_table);
QL_REGISTER_MODULE(QL_QSTR_random, ql_module_random);

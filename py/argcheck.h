// Argument parsing and validation for native functions: descriptor tables
// parsed into value arrays, count checks against packed signatures, and the
// validators that raise with a message naming the argument.
#pragma once
#include "py/obj.h"

// --- argument counts -----------------------------------------------------------

// A packed signature: bit 0 keywords allowed, bits 1-16 the maximum and bits
// 17-31 the minimum positional count.
#define QL_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw) \
    ((uint32_t)(n_args_min) << 17 | (uint32_t)(n_args_max) << 1 | ((takes_kw) ? 1 : 0))
// Raises TypeError unless n_args positional and n_kw keyword arguments fit
// the signature.
void ql_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);

// --- argument descriptor tables -----------------------------------------------

enum : uint16_t {
    QL_ARG_BOOL = 0x001,
    QL_ARG_INT = 0x002,
    QL_ARG_OBJ = 0x003,
    QL_ARG_KIND_MASK = 0x0ff,
    QL_ARG_REQUIRED = 0x100,
    QL_ARG_KW_ONLY = 0x200,
};

// One parsed value, delivered in the form the descriptor's kind asks for.
union ql_arg_val_t {
    bool u_bool;
    ql_int_t u_int;
    ql_obj_t u_obj;
    ql_const_obj_t u_rom_obj;
};
static_assert(sizeof(ql_arg_val_t) == 4);

// One parameter: its name, kind and flags, and the value delivered when it
// is not given (never converted).
struct ql_arg_t {
    uint16_t qst;
    uint16_t flags;
    ql_arg_val_t defval;
};
static_assert(sizeof(ql_arg_t) == 8);

// Parses n_pos positional values and the keyword map kws (null for none)
// against the n_allowed descriptors into out_vals, in descriptor order.
// Allocates nothing; raises TypeError for missing, surplus or unexpected
// arguments.
void ql_arg_parse_all(size_t n_pos, const ql_obj_t *pos, ql_map_t *kws, size_t n_allowed, const ql_arg_t *allowed,
                      ql_arg_val_t *out_vals);
// The same for a call argument array: n_pos values, then n_kw name/value
// pairs, wrapped in place as a fixed map.
void ql_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ql_obj_t *args, size_t n_allowed,
                               const ql_arg_t *allowed, ql_arg_val_t *out_vals);

QL_NORETURN void ql_arg_error_unimpl_kw(void);
QL_NORETURN void ql_arg_error_invalid(qstr arg_name);

// --- validators: each answers the value it tested ---------------------------------

ql_int_t ql_arg_validate_int(ql_int_t i, ql_int_t required_i, qstr arg_name);
ql_int_t ql_arg_validate_int_min(ql_int_t i, ql_int_t min, qstr arg_name);
ql_int_t ql_arg_validate_int_max(ql_int_t i, ql_int_t max, qstr arg_name);
ql_int_t ql_arg_validate_int_range(ql_int_t i, ql_int_t min, ql_int_t max, qstr arg_name);
ql_float_t ql_arg_validate_float_range(ql_float_t f, ql_int_t min, ql_int_t max, qstr arg_name);
ql_float_t ql_arg_validate_type_float(ql_obj_t obj, qstr arg_name);
ql_float_t ql_arg_validate_obj_float_range(ql_obj_t float_in, ql_int_t min, ql_int_t max, qstr arg_name);
ql_float_t ql_arg_validate_obj_float_non_negative(ql_obj_t float_in, ql_float_t default_for_null, qstr arg_name);
size_t ql_arg_validate_length(size_t length, size_t required_length, qstr arg_name);
size_t ql_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
size_t ql_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name);
ql_int_t ql_arg_validate_index_range(ql_int_t index, ql_int_t min, ql_int_t max, qstr arg_name);
// The type tests are exact: a subclass instance does not pass.  The type must
// not be one whose values may be immediate handles (bool, int, str,
// NoneType, float).
ql_obj_t ql_arg_validate_type(ql_obj_t obj, const ql_obj_type_t *type, qstr arg_name);
ql_obj_t ql_arg_validate_type_in(ql_obj_t obj, const ql_obj_type_t *type, qstr arg_name);
ql_obj_t ql_arg_validate_type_or_none(ql_obj_t obj, const ql_obj_type_t *type, qstr arg_name);
ql_obj_t ql_arg_validate_type_string(ql_obj_t obj, qstr arg_name);
ql_int_t ql_arg_validate_type_int(ql_obj_t obj, qstr arg_name);

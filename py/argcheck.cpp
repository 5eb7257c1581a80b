// Argument counts and ranges of native functions.
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

void ql_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xffff;
    bool takes_kw = sig & 1;
    if (n_kw && !takes_kw) {
        ql_raise_TypeError(QL_MSG(function_does_not_take_keyword_arguments));
    }
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            ql_raise_TypeError_varg(QL_MSG(function_takes_n_positional_arguments_but_m_were_given),
                                    (int)n_args_min, (int)n_args);
        }
    } else if (n_args < n_args_min) {
        ql_raise_TypeError_varg(QL_MSG(function_missing_required_positional_arguments), (int)(n_args_min - n_args));
    } else if (n_args > n_args_max) {
        ql_raise_TypeError_varg(QL_MSG(function_expected_at_most_n_arguments_got_m), (int)n_args_max, (int)n_args);
    }
}

ql_int_t ql_arg_validate_index_range(ql_int_t index, ql_int_t min, ql_int_t max, qstr arg_name) {
    if (index < min || index > max) {
        ql_raise_IndexError_varg(QL_MSG(index_out_of_range), arg_name);
    }
    return index;
}

// Argument parsing and validation for native functions.
#include "py/argcheck.h"

#include <cassert>

#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"

// Turns the arguments of a native call into checked values, raising on the first thing that does
// not fit. A call is either counted against a packed signature or parsed through a descriptor
// table, where positional values fill the first descriptors and keywords or defaults fill the
// rest. The validators then test one value at a time and return it, so that a call can wrap the
// expression it checks. Nothing is kept between calls, and the code after a failed test relies on
// the raise helpers not returning.
void ql_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    size_t n_args_min = sig >> 17;
    // The mask drops the minimum, which sits above the maximum. A signature of 1 to 3 arguments
    // with keywords is 0x20007: shifted by 17 it gives 1, shifted by 1 and masked it gives 3, and
    // bit 0 is set.
    size_t n_args_max = (sig >> 1) & 0xffff;
    bool takes_kw = sig & 1;
    if (n_kw && !takes_kw) {
        ql_raise_TypeError(QL_MSG(function_does_not_take_keyword_arguments));
    }
    // A fixed count gets its own message naming the exact number; the branches below serve real
    // ranges, where only one bound can be broken.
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

// The first keyword of kws that names none of the descriptors from n_pos
// on; null when every keyword names one of them.
static ql_obj_t find_unexpected_keyword(ql_map_t *kws, size_t n_pos, size_t n_allowed, const ql_arg_t *allowed) {
    // Filled slots may lie anywhere in the table, so the walk covers its allocated size and skips
    // the gaps.
    for (size_t i = 0; i < kws->alloc; i++) {
        if (!ql_map_slot_is_filled(kws, i)) {
            continue;
        }
        ql_obj_t key = kws->table[i].key;
        bool named = false;
        // Descriptors before n_pos already took positional values. A keyword that repeats one of
        // them therefore counts as unexpected.
        for (size_t j = n_pos; j < n_allowed && !named; j++) {
            named = ql_obj_equal(QL_OBJ_NEW_QSTR(allowed[j].qst), key);
        }
        if (!named) {
            return key;
        }
    }
    return QL_OBJ_NULL;
}

// One pass over the descriptors fills out_vals and counts the positional values and keywords it
// consumed; comparing those counts with what was given afterwards reveals any surplus. An error
// can be raised midway, so out_vals may be only partly written then.
void ql_arg_parse_all(size_t n_pos, const ql_obj_t *pos, ql_map_t *kws, size_t n_allowed, const ql_arg_t *allowed,
                      ql_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        ql_obj_t given;
        if (i < n_pos) {
            // A positional value that reaches a keyword-only descriptor is one too many, even
            // though descriptors remain.
            if (allowed[i].flags & QL_ARG_KW_ONLY) {
                goto extra_positional;
            }
            pos_found++;
            given = pos[i];
        } else {
            ql_map_elem_t *kw = nullptr;
            if (kws != nullptr) {
                kw = ql_map_lookup(kws, QL_OBJ_NEW_QSTR(allowed[i].qst), QL_MAP_LOOKUP);
            }
            if (kw == nullptr) {
                if (allowed[i].flags & QL_ARG_REQUIRED) {
                    ql_raise_TypeError_varg(QL_MSG(argument_required), (qstr)allowed[i].qst);
                }
                // The default is copied as a whole union, so the table must store it in the member
                // that matches the descriptor's kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given = kw->value;
        }
        // The mask removes the required and keyword-only flags: a required integer, 0x102, is
        // switched on as 0x002.
        switch (allowed[i].flags & QL_ARG_KIND_MASK) {
            case QL_ARG_BOOL:
                out_vals[i].u_bool = ql_obj_is_true(given);
                break;
            case QL_ARG_INT:
                out_vals[i].u_int = ql_obj_get_int(given);
                break;
            default:
                assert((allowed[i].flags & QL_ARG_KIND_MASK) == QL_ARG_OBJ);
                out_vals[i].u_obj = given;
                break;
        }
    }
    // The loop stops at n_allowed, so further values were never looked at. Three values for two
    // descriptors leave pos_found at 2, below 3.
    if (pos_found < n_pos) {
        goto extra_positional;
    }
    // Each successful lookup consumed one keyword, so a lower count means some were left over. The
    // slower search for the culprit runs only on this error path.
    if (kws != nullptr && kws_found < kws->used) {
        ql_obj_t key = find_unexpected_keyword(kws, n_pos, n_allowed, allowed);
        if (key != QL_OBJ_NULL) {
            ql_raise_TypeError_varg(QL_MSG(unexpected_keyword_argument), ql_obj_str_get_qstr(key));
        }
        // Every keyword names a descriptor yet the counts differ, as when the table holds the same
        // name twice.
        ql_raise_TypeError(QL_MSG(extra_keyword_arguments_given));
    }
    return;

extra_positional:
    ql_raise_TypeError(QL_MSG(extra_positional_arguments_given));
}

void ql_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ql_obj_t *args, size_t n_allowed,
                               const ql_arg_t *allowed, ql_arg_val_t *out_vals) {
    ql_map_t kw_args;
    // The pairs are viewed as map elements where they lie, which needs a name and its value to be
    // adjacent. With n_pos 2 and n_kw 1, args[2] is the name and args[3] the value. The array must
    // stay valid during the parse.
    ql_map_init_fixed_table(&kw_args, n_kw, reinterpret_cast<const ql_rom_map_elem_t *>(args + n_pos));
    ql_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

void ql_arg_error_unimpl_kw(void) {
    ql_raise_msg(&ql_type_NotImplementedError, QL_MSG(keyword_arguments_not_implemented));
}

void ql_arg_error_invalid(qstr arg_name) {
    ql_raise_ValueError_varg(QL_MSG(invalid_argument), arg_name);
}

// --- validators -------------------------------------------------------------------

ql_int_t ql_arg_validate_int(ql_int_t i, ql_int_t required_i, qstr arg_name) {
    if (i != required_i) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_int), arg_name, (int)required_i);
    }
    return i;
}

ql_int_t ql_arg_validate_int_min(ql_int_t i, ql_int_t min, qstr arg_name) {
    if (i < min) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_at_least), arg_name, (int)min);
    }
    return i;
}

ql_int_t ql_arg_validate_int_max(ql_int_t i, ql_int_t max, qstr arg_name) {
    if (i > max) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_at_most), arg_name, (int)max);
    }
    return i;
}

ql_int_t ql_arg_validate_int_range(ql_int_t i, ql_int_t min, ql_int_t max, qstr arg_name) {
    // Both bounds are accepted, so 0 to 255 admits 0 and 255 themselves.
    if (i < min || i > max) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_in_range), arg_name, (int)min, (int)max);
    }
    return i;
}

// NaN compares false both ways and so passes, as the callers expect.
ql_float_t ql_arg_validate_float_range(ql_float_t f, ql_int_t min, ql_int_t max, qstr arg_name) {
    if (f < (ql_float_t)min || f > (ql_float_t)max) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_in_range), arg_name, (int)min, (int)max);
    }
    return f;
}

ql_float_t ql_arg_validate_type_float(ql_obj_t obj, qstr arg_name) {
    ql_float_t value;
    if (!ql_obj_get_float_maybe(obj, &value)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), arg_name, (qstr)QL_QSTR_float,
                                (qstr)ql_obj_get_type(obj)->name);
    }
    return value;
}

ql_float_t ql_arg_validate_obj_float_range(ql_obj_t float_in, ql_int_t min, ql_int_t max, qstr arg_name) {
    // The type test runs first, so an object that is not a number raises TypeError before the
    // range is considered.
    return ql_arg_validate_float_range(ql_arg_validate_type_float(float_in, arg_name), min, max, arg_name);
}

ql_float_t ql_arg_validate_obj_float_non_negative(ql_obj_t float_in, ql_float_t default_for_null, qstr arg_name) {
    // A null handle stands for an argument that was not given. The default goes through the same
    // test below, so a negative default raises too.
    ql_float_t f = float_in == QL_OBJ_NULL ? default_for_null : ql_arg_validate_type_float(float_in, arg_name);
    if (f < (ql_float_t)0.0) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_at_least), arg_name, 0);
    }
    return f;
}

size_t ql_arg_validate_length(size_t length, size_t required_length, qstr arg_name) {
    if (length != required_length) {
        ql_raise_ValueError_varg(QL_MSG(arg_length_must_be), arg_name, (int)required_length);
    }
    return length;
}

size_t ql_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        ql_raise_ValueError_varg(QL_MSG(arg_length_must_be_at_least), arg_name, (int)min);
    }
    return length;
}

size_t ql_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name) {
    if (length < min || length > max) {
        ql_raise_ValueError_varg(QL_MSG(arg_length_must_be_in_range), arg_name, (int)min, (int)max);
    }
    return length;
}

// Unlike the other range tests this raises IndexError. Both ends are inclusive, so for a sequence
// the maximum is its length minus one; an empty one, with range 0 to -1, rejects every index.
// Negative indexes are not wrapped.
ql_int_t ql_arg_validate_index_range(ql_int_t index, ql_int_t min, ql_int_t max, qstr arg_name) {
    if (index < min || index > max) {
        ql_raise_IndexError_varg(QL_MSG(index_out_of_range), arg_name, (int)min, (int)max);
    }
    return index;
}

// Values of these types may be immediate handles, which an exact pointer
// test cannot recognise.
static void assert_pointer_type(const ql_obj_type_t *type) {
    // These asserts check the type chosen by the calling code, not the argument, and disappear
    // when asserts are disabled.
    assert((type) != &ql_type_bool);
    assert((type) != &ql_type_int);
    assert((type) != &ql_type_str);
    assert((type) != &ql_type_NoneType);
    assert((type) != &ql_type_float);
    (void)type;
}

ql_obj_t ql_arg_validate_type(ql_obj_t obj, const ql_obj_type_t *type, qstr arg_name) {
    assert_pointer_type(type);
    if (!ql_obj_is_type(obj, type)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), arg_name, (qstr)type->name,
                                (qstr)ql_obj_get_type(obj)->name);
    }
    return obj;
}

// The same test as ql_arg_validate_type; only the message differs.
ql_obj_t ql_arg_validate_type_in(ql_obj_t obj, const ql_obj_type_t *type, qstr arg_name) {
    assert_pointer_type(type);
    if (!ql_obj_is_type(obj, type)) {
        ql_raise_TypeError_varg(QL_MSG(arg_in_must_be_of_type), (qstr)QL_QSTR_object, arg_name, (qstr)type->name,
                                (qstr)ql_obj_get_type(obj)->name);
    }
    return obj;
}

ql_obj_t ql_arg_validate_type_or_none(ql_obj_t obj, const ql_obj_type_t *type, qstr arg_name) {
    assert_pointer_type(type);
    // None is compared by handle because NoneType is among the types that assert_pointer_type
    // refuses.
    if (obj != ql_const_none && !ql_obj_is_type(obj, type)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type_or), arg_name, (qstr)type->name, (qstr)QL_QSTR_None,
                                (qstr)ql_obj_get_type(obj)->name);
    }
    return obj;
}

ql_obj_t ql_arg_validate_type_string(ql_obj_t obj, qstr arg_name) {
    // Strings need their own test, since the exact pointer test is barred for str.
    if (!ql_obj_is_exact_str(obj)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), arg_name, (qstr)QL_QSTR_str,
                                (qstr)ql_obj_get_type(obj)->name);
    }
    return obj;
}

ql_int_t ql_arg_validate_type_int(ql_obj_t obj, qstr arg_name) {
    ql_int_t value;
    if (!ql_obj_get_int_maybe(obj, &value)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), arg_name, (qstr)QL_QSTR_int,
                                (qstr)ql_obj_get_type(obj)->name);
    }
    return value;
}

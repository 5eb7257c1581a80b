// Reductions along an axis (or over all items): sums, means, spreads,
// extremes and their positions, medians, truth tests; and the running
// sums and differences along an axis.
#include <algorithm>
#include <cmath>

#include "extmod/ulab/lines.h"
#include "extmod/ulab/ulab.h"
#include "py/argcheck.h"
#include "py/loopcheck.h"
#include "py/loopsort.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/translate.h"

// Folds lines of an array to one number each. The wrappers made by ULAB_REDUCTION all call
// reduce(), which reads whole-array sums, means and spreads in place, and whole-array extremes too
// where the items are contiguous floats. Other cases go through ulab_lines_of, which gives
// lines.count runs of lines.len doubles; reduce_line folds one run, and the results are stored
// under a dtype chosen by kind. cumsum and diff use the same runs but rewrite them where they lie.
enum reduction_t { R_SUM, R_MEAN, R_STD, R_MIN, R_MAX, R_ARGMIN, R_ARGMAX, R_MEDIAN, R_ANY, R_ALL };

static double line_sum(const double *x, size_t n) {
    double s = 0;
    for (size_t i = 0; i < n; i++) {
        s += x[i];
    }
    return s;
}

// The count is made signed first, so a ddof above n gives a negative divisor, and so NaN, rather
// than a huge unsigned one. For {1, 3} the mean is 2 and the squares add up to 2: the result is 1
// with ddof 0, sqrt(2) with ddof 1 and NaN with ddof 2.
static double line_std(const double *x, size_t n, ql_int_t ddof) {
    if ((ql_int_t)n - ddof <= 0) {
        return NAN;
    }
    double mean = line_sum(x, n) / (double)n, s = 0;
    for (size_t i = 0; i < n; i++) {
        s += (x[i] - mean) * (x[i] - mean);
    }
    return std::sqrt(s / (double)((ql_int_t)n - ddof));
}

// The position of the extreme item, the first NaN winning as in NumPy.
template <bool max, class T>
static size_t arg_extreme(const T *x, size_t n) {
    size_t best = 0;
    T extreme = n ? x[0] : T();
    // Item 0 is tested against itself on purpose: a number passes, while a NaN there fails and is
    // returned at once. Equal items pass too, so the earliest extreme wins: {2, 5, 5} gives 1 for
    // the maximum. An empty line gives 0, which is not a readable position.
    for (size_t i = 0; i < n; i++) {
        T v = x[i];
        // One test for a new extreme or a NaN, which compares as neither.
        if (!(max ? v <= extreme : v >= extreme)) {
            if (v != v) {
                return i;
            }
            extreme = v;
            best = i;
        }
    }
    return best;
}

// Turns the run-time direction into a template argument, so that it is chosen once and not for
// each item.
template <class T>
static size_t line_arg_extreme(const T *x, size_t n, bool max) {
    return max ? arg_extreme<true>(x, n) : arg_extreme<false>(x, n);
}

static double line_median(double *x, size_t n) {
    if (n == 0) {
        return NAN;
    }
    // NaN has to be ruled out before the selection, because it compares false both ways and less
    // would no longer be a consistent order.
    for (size_t i = 0; i < n; i++) {
        if (std::isnan(x[i])) {
            return NAN;
        }
    }
    // A median needs the middle values, not the line in order.
    const auto less = [](double a, double b) { return a < b; };
    // This reorders x in place, leaving at n / 2 the value a full sort would put there and nothing
    // larger before it. Callers must not rely on the order of the line afterwards.
    ql_select_turns(x, n, n / 2, less);
    if (n % 2) {
        return x[n / 2];
    }
    // With an even count the lower middle is the largest item of the first half. {4, 1, 3, 2} has
    // 3 at index 2 with 1 and 2 before it, so the median is (2 + 3) / 2 = 2.5.
    const double below = *std::max_element(x, x + n / 2, less);
    ql_loop_turn(n / 2);
    return (below + x[n / 2]) / 2;
}

// Minimum and maximum read x at the position found, so n must not be 0 for them; reduce() raises
// before that can happen. On an empty line any gives 0 and all gives 1. NaN differs from 0 and
// therefore counts as true in both.
static double reduce_line(reduction_t kind, double *x, size_t n, ql_int_t ddof) {
    switch (kind) {
        case R_SUM: return line_sum(x, n);
        case R_MEAN: return n ? line_sum(x, n) / (double)n : NAN;
        case R_STD: return line_std(x, n, ddof);
        case R_MIN: return x[line_arg_extreme(x, n, false)];
        case R_MAX: return x[line_arg_extreme(x, n, true)];
        case R_ARGMIN: return (double)line_arg_extreme(x, n, false);
        case R_ARGMAX: return (double)line_arg_extreme(x, n, true);
        case R_MEDIAN: return line_median(x, n);
        case R_ANY: return std::any_of(x, x + n, [](double v) { return v != 0; });
        default: return std::all_of(x, x + n, [](double v) { return v != 0; });
    }
}

// A reduction over every item, read in place: a whole-array sum or spread
// of a large array needs no second array of doubles.
static double reduce_in_place(reduction_t kind, const ulab_ndarray_t *a, ql_int_t ddof) {
    // Takes R_SUM, R_MEAN and R_STD alone: any other kind would fall through to the spread at the
    // end.
    ulab_view_t v;
    ulab_ndarray_view(a, &v);
    uint8_t dt = a->dtype;
    size_t n = a->len;
    double sum = 0;
    // Contiguous floats, the common case of sensor data, are read directly.
    const float *floats = ulab_contiguous_floats(a);
    if (floats) {
        for (size_t i = 0; i < n; i++) {
            sum += floats[i];
        }
    } else {
        ulab_walk(v, [&](uint8_t *p) { sum += ulab_load(dt, p); });
    }
    if (kind == R_SUM) {
        return sum;
    }
    if (kind == R_MEAN) {
        return n ? sum / (double)n : NAN;
    }
    if ((ql_int_t)n - ddof <= 0) {
        return NAN;
    }
    // The spread needs a second pass over the items, as the mean must be known before the first
    // square is taken.
    double mean = sum / (double)n, squares = 0;
    if (floats) {
        for (size_t i = 0; i < n; i++) {
            double d = floats[i] - mean;
            squares += d * d;
        }
    } else {
        ulab_walk(v, [&](uint8_t *p) {
            double d = ulab_load(dt, p) - mean;
            squares += d * d;
        });
    }
    return std::sqrt(squares / (double)((ql_int_t)n - ddof));
}

static ql_obj_t reduce(reduction_t kind, size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_a, ARG_axis, ARG_ddof };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_a, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_axis, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_ddof, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // Only std parses the third entry, so ddof is not offered by the other reductions.
    ql_arg_parse_all(n_args, pos_args, kw_args, kind == R_STD ? 3 : 2, allowed_args, args);
    if ((kind == R_SUM || kind == R_MEAN || kind == R_STD) && args[ARG_axis].u_obj == ql_const_none) {
        ulab_ndarray_t *a = ulab_ndarray_from_obj(args[ARG_a].u_obj, 0);
        double value = reduce_in_place(kind, a, args[ARG_ddof].u_int);
        // Integer and bool arrays give an int, so summing bools counts the true ones. The total
        // passes through a double, which is exact up to 2**53.
        if (kind == R_SUM && a->dtype != ULAB_FLOAT) {
            return ql_obj_new_int_from_ll((long long)value);
        }
        return ql_obj_new_float((ql_float_t)value);
    }
    bool extreme = kind == R_MIN || kind == R_MAX || kind == R_ARGMIN || kind == R_ARGMAX;
    if (extreme && args[ARG_axis].u_obj == ql_const_none && ulab_is_ndarray(args[ARG_a].u_obj)) {
        // Over every item of contiguous floats: read in place.
        ulab_ndarray_t *a = ql_obj_to_ptr<ulab_ndarray_t>(args[ARG_a].u_obj);
        const float *floats = ulab_contiguous_floats(a);
        // An empty array is left to the general path, which raises the error for it.
        if (floats && a->len > 0) {
            size_t best = line_arg_extreme(floats, a->len, kind == R_MAX || kind == R_ARGMAX);
            if (kind == R_ARGMIN || kind == R_ARGMAX) {
                return QL_OBJ_NEW_SMALL_INT((ql_int_t)best);
            }
            return ql_obj_new_float(floats[best]);
        }
    }
    ulab_lines_t lines;
    ulab_ndarray_t *a = ulab_lines_of(args[ARG_a].u_obj, args[ARG_axis].u_obj, &lines);
    // Extremes of nothing have no value, while sum gives 0 and mean, std and median give NaN for
    // an empty line. With no lines at all there is nothing to reduce and no error.
    if (lines.len == 0 && lines.count > 0) {
        if (kind == R_MIN || kind == R_MAX) {
            ql_raise_ValueError(QL_MSG(ulab_zero_size_reduction));
        }
        if (kind == R_ARGMIN || kind == R_ARGMAX) {
            ql_raise_ValueError(QL_MSG(ulab_empty_sequence_arg));
        }
    }
    // At least one item is allocated, so the request is never for zero bytes.
    double *values = m_new<double>(lines.count ? lines.count : 1);
    for (size_t i = 0; i < lines.count; i++) {
        values[i] = reduce_line(kind, lines.data + i * lines.len, lines.len, args[ARG_ddof].u_int);
    }
    uint8_t dtype;
    switch (kind) {
        case R_MIN:
        // An extreme is one of the items, so it fits the dtype of the input.
        case R_MAX:
            dtype = a->dtype;
            break;
        case R_ARGMIN:
        case R_ARGMAX:
            dtype = ULAB_UINT16;
            break;
        case R_ANY:
        case R_ALL:
            dtype = ULAB_BOOL;
            break;
        case R_SUM:
            // A sum over integers is a Python int; along an axis, floats
            // hold integer sums exactly to 2**24.
            if ((lines.flat || a->ndim == 1) && a->dtype != ULAB_FLOAT) {
                // A 1-D array with its axis given is a single line, so values[0] is the whole
                // answer: [1, 2, 3] along axis 0 gives the int 6, as it does without an axis.
                return ql_obj_new_int_from_ll((long long)values[0]);
            }
            dtype = ULAB_FLOAT;
            break;
        // Mean, spread and median are fractional in general, so integer input gives floats too.
        default:
            dtype = ULAB_FLOAT;
            break;
    }
    if (lines.flat && (kind == R_ARGMIN || kind == R_ARGMAX)) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)values[0]);
    }
    return ulab_lines_reduced(&lines, dtype, values);
}

// The wrapper exists because a function object holds a plain function with no room for a kind.
// Pasting sum as the name gives reduce_sum and ulab_sum_obj.
#define ULAB_REDUCTION(name, kind)                                                          \
    static ql_obj_t reduce_##name(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) { \
        return reduce(kind, n_args, pos_args, kw_args);                                           \
    }                                                                                             \
    QL_DEFINE_CONST_FUN_OBJ_KW(ulab_##name##_obj, 1, reduce_##name)

ULAB_REDUCTION(sum, R_SUM);
ULAB_REDUCTION(mean, R_MEAN);
ULAB_REDUCTION(std, R_STD);
ULAB_REDUCTION(min, R_MIN);
ULAB_REDUCTION(max, R_MAX);
ULAB_REDUCTION(argmin, R_ARGMIN);
ULAB_REDUCTION(argmax, R_ARGMAX);
ULAB_REDUCTION(median, R_MEDIAN);
ULAB_REDUCTION(any, R_ANY);
ULAB_REDUCTION(all, R_ALL);

static ql_obj_t cumsum(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_a, ARG_axis };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_a, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_axis, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ulab_lines_t lines;
    ulab_lines_of(args[ARG_a].u_obj, args[ARG_axis].u_obj, &lines);
    for (size_t i = 0; i < lines.count; i++) {
        double *x = lines.data + i * lines.len;
        // Each item adds the finished sum before it, so the pass must go upwards: {1, 2, 3}
        // becomes {1, 3, 6}. Item 0 is already its own sum.
        for (size_t j = 1; j < lines.len; j++) {
            x[j] += x[j - 1];
        }
    }
    // Running sums of integers wrap in their own type no more than NumPy's
    // 64-bit ones would: they are kept as floats.
    return QL_OBJ_FROM_PTR(ulab_lines_result(&lines, ULAB_FLOAT, lines.data, lines.len));
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_cumsum_obj, 1, cumsum);

static ql_obj_t diff(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_a, ARG_n, ARG_axis };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_a, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_n, QL_ARG_INT, {.u_int = 1}},
        {QL_QSTR_axis, QL_ARG_OBJ, {.u_obj = QL_OBJ_NEW_SMALL_INT(-1)}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_int_t order = args[ARG_n].u_int;
    if (order < 0) {
        ql_raise_ValueError(QL_MSG(ulab_order_must_be_non_negative));
    }
    if (order == 1 && ulab_is_ndarray(args[ARG_a].u_obj) && ql_obj_is_small_int(args[ARG_axis].u_obj)) {
        // Along the one axis of contiguous floats: each difference rounded
        // once, as the lines below give it.
        ulab_ndarray_t *a = ql_obj_to_ptr<ulab_ndarray_t>(args[ARG_a].u_obj);
        // The length must be above 0 here because a->len - 1 is unsigned and would wrap.
        if (a->ndim == 1 && a->len > 0 && ulab_contiguous_floats(a)) {
            // Called for its check of the axis argument; with one dimension there is no axis to
            // choose.
            ulab_axis_arg(args[ARG_axis].u_obj, 1);
            ulab_ndarray_t *r = ulab_ndarray_new_1d(ULAB_FLOAT, a->len - 1);
            const float *x = ulab_contiguous_floats(a);
            float *out = reinterpret_cast<float *>(ulab_ndarray_data(r));
            for (size_t j = 0; j + 1 < a->len; j++) {
                out[j] = (float)((double)x[j + 1] - (double)x[j]);
            }
            return QL_OBJ_FROM_PTR(r);
        }
    }
    ulab_lines_t lines;
    ulab_ndarray_t *a = ulab_lines_of(args[ARG_a].u_obj, args[ARG_axis].u_obj, &lines);
    // A 0-d array has no axis along which to take differences.
    if (a->ndim == 0) {
        ql_raise_ValueError(QL_MSG(ulab_input_must_be_1d_or_2d));
    }
    size_t len = lines.len;
    // Each pass shortens a line by one, so more than len passes could not run and len - k would
    // wrap. Three items with order 5 take 3 passes and end empty.
    size_t steps = (size_t)order < len ? (size_t)order : len;
    for (size_t k = 0; k < steps; k++) {
        for (size_t i = 0; i < lines.count; i++) {
            // An order the program chooses repeats the pass: each line of
            // each pass is a turn.
            ql_loop_turn(len - k);
            double *x = lines.data + i * lines.len;
            // Going upwards reads x[j + 1] before it is overwritten. With order 2, {1, 4, 9, 16}
            // becomes 3, 5, 7 and then 2, 2; the stale items at the tail are outside the next
            // pass.
            for (size_t j = 0; j + 1 < len - k; j++) {
                // Bools differ where they are unequal.
                x[j] = a->dtype == ULAB_BOOL ? (x[j + 1] != x[j]) : x[j + 1] - x[j];
            }
        }
    }
    size_t new_len = len - steps;
    // The shortened lines still start lines.len apart, so they are closed up to new_len apart.
    // With lines of 4 and order 1, the second line moves from offset 4 to 3. The extra item keeps
    // the allocation above zero when no differences remain.
    double *packed = m_new<double>(lines.count * new_len + 1);
    for (size_t i = 0; i < lines.count; i++) {
        for (size_t j = 0; j < new_len; j++) {
            packed[i * new_len + j] = lines.data[i * lines.len + j];
        }
    }
    return QL_OBJ_FROM_PTR(ulab_lines_result(&lines, a->dtype, packed, new_len));
}
QL_DEFINE_CONST_FUN_OBJ_KW(ulab_diff_obj, 1, diff);

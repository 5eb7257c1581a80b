// The module ulab.numpy.fft: the discrete Fourier transform and its
// inverse of one-dimensional data.  Complex data is a pair of float arrays
// (real parts, imaginary parts); results are such a pair.  Lengths that
// are powers of two take the radix-2 transform, others the direct sum.
#include <cmath>
#include <cstdint>

#include "extmod/ulab/fft.h"
#include "extmod/ulab/ndarray.h"
#include "extmod/ulab/ulab.h"
#include "py/gc.h"
#include "py/loopcheck.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"

// The plan of the last power-of-two size transformed: its twiddle factors,
// the cosines and sines of -2 pi k / n, then the bit-reversed order of the
// indices.  Computing them is a large part of a transform, so they are kept
// between calls (one unscanned block of the collected heap, marked through
// the module's hook, dropped when the program ends or another size comes).
// A stage of length len takes every (n / len)-th factor; its angles differ
// from these by powers of two only, so they are the same numbers bit for
// bit, and the inverse's sines are these negated, exactly.  Each stage's
// factors lie in a run of their own (the cosines of the stage of
// half-length h at h - 1, its sines n - 1 further), so a stage reads them
// in order.
struct fft_plan_t {
    const double *table;
    const uint32_t *order;
};
static double *plan_block;
static size_t plan_n;

void ulab_fft_plan_drop(void) {
    m_del(plan_block);
    plan_block = nullptr;
    plan_n = 0;
}

void ulab_fft_plan_collect(void) {
    gc_collect_ptr(plan_block);
}

static fft_plan_t plan_in(double *block, size_t n) {
    return {block, reinterpret_cast<const uint32_t *>(block + 2 * (n - 1))};
}

// The plan of an n-point transform (n at least 2), or a null table when
// there is no memory for it.
static fft_plan_t plan_for(size_t n) {
    if (plan_n == n) {
        return plan_in(plan_block, n);
    }
    ulab_fft_plan_drop();
    size_t bytes = m_checked_size(2 * (n - 1), sizeof(double), m_checked_size(n, sizeof(uint32_t)));
    double *table = n <= UINT32_MAX ? static_cast<double *>(m_malloc_maybe_without_collect(bytes)) : nullptr;
    if (table == nullptr) {
        return {nullptr, nullptr};
    }
    double *cosines = table + n / 2 - 1, *sines = cosines + n - 1;
    double angle = -2 * M_PI / (double)n;
    for (size_t k = 0; k < n / 2; k++) {
        ql_loop_turn(16);
        cosines[k] = std::cos(angle * (double)k);
        sines[k] = std::sin(angle * (double)k);
    }
    for (size_t half = 1; half < n / 2; half <<= 1) {
        size_t step = n / 2 / half;
        for (size_t k = 0; k < half; k++) {
            table[half - 1 + k] = cosines[k * step];
            table[n - 1 + half - 1 + k] = sines[k * step];
        }
    }
    uint32_t *order = reinterpret_cast<uint32_t *>(table + 2 * (n - 1));
    for (size_t i = 0, j = 0; i < n; i++) {
        order[i] = (uint32_t)j;
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
    }
    plan_block = table;
    plan_n = n;
    return plan_in(table, n);
}

// The butterfly loops in a form for processors with wider vectors too,
// chosen when the program starts: the same operations on more items a step,
// so the same results.
#if defined(__x86_64__)
#define FFT_WIDE __attribute__((target_clones("avx", "default")))
#else
#define FFT_WIDE
#endif

// One butterfly: a and b become a + w b and a - w b, with the products and
// sums rounded as written.
static inline void butterfly(double &ar, double &ai, double &br, double &bi, double wr, double wi) {
    double tr = br * wr - bi * wi, ti = br * wi + bi * wr;
    br = ar - tr;
    bi = ai - ti;
    ar += tr;
    ai += ti;
}

// The sine of a stage's factor k: as kept for the forward transform,
// negated for the inverse, which turns the other way.
template <bool Inverse>
static inline double sine_at(const double *sines, size_t k) {
    return Inverse ? -sines[k] : sines[k];
}

// The butterflies of one block of a stage: the first half (a) with the
// second (b), the factors in order.  The four runs never overlap.
template <bool Inverse>
FFT_WIDE static void one_stage_block(double *__restrict ar, double *__restrict ai, double *__restrict br,
                                     double *__restrict bi, const double *__restrict cosines,
                                     const double *__restrict sines, size_t half) {
    for (size_t k = 0; k < half; k++) {
        butterfly(ar[k], ai[k], br[k], bi[k], cosines[k], sine_at<Inverse>(sines, k));
    }
}

// Two stages over one block of 4 h, the four quarters held in registers
// between them: the stage of half-length h pairs quarters 0-1 and 2-3, the
// next pairs 0-2 and 1-3.  Every butterfly is the one the stages do one
// after the other, so the results are the same; the data is read and
// written once instead of twice.
template <bool Inverse>
FFT_WIDE static void two_stages_block(double *__restrict r0, double *__restrict i0, double *__restrict r1,
                                      double *__restrict i1, double *__restrict r2, double *__restrict i2,
                                      double *__restrict r3, double *__restrict i3, const double *__restrict table,
                                      size_t n, size_t h) {
    const double *c1 = table + h - 1, *s1 = c1 + n - 1, *c2 = table + 2 * h - 1, *s2 = c2 + n - 1;
    for (size_t k = 0; k < h; k++) {
        double x0r = r0[k], x0i = i0[k], x1r = r1[k], x1i = i1[k];
        double x2r = r2[k], x2i = i2[k], x3r = r3[k], x3i = i3[k];
        double w1r = c1[k], w1i = sine_at<Inverse>(s1, k);
        butterfly(x0r, x0i, x1r, x1i, w1r, w1i);
        butterfly(x2r, x2i, x3r, x3i, w1r, w1i);
        butterfly(x0r, x0i, x2r, x2i, c2[k], sine_at<Inverse>(s2, k));
        butterfly(x1r, x1i, x3r, x3i, c2[k + h], sine_at<Inverse>(s2, k + h));
        r0[k] = x0r, i0[k] = x0i, r1[k] = x1r, i1[k] = x1i;
        r2[k] = x2r, i2[k] = x2i, r3[k] = x3r, i3[k] = x3i;
    }
}

// The first two stages (half-lengths 1 and 2) over blocks of four in one
// loop: the same butterflies as two_stages_block with h = 1, whose inner
// loop of one step would cost more than its work.  Each block's values
// come from (src_re, src_im) at the bit-reversed places of order, so the
// reordering costs no pass of its own.
template <bool Inverse>
static void first_two_stages(double *__restrict re, double *__restrict im, const double *__restrict src_re,
                             const double *__restrict src_im, const uint32_t *order, size_t n,
                             const double *table) {
    double w1r = table[0], w1i = sine_at<Inverse>(table + n - 1, 0);
    double w2r = table[1], w2i = sine_at<Inverse>(table + n, 0);
    double w3r = table[2], w3i = sine_at<Inverse>(table + n, 1);
    for (size_t b = 0; b < n; b += 4) {
        const uint32_t *at = order + b;
        double x0r = src_re[at[0]], x0i = src_im[at[0]], x1r = src_re[at[1]], x1i = src_im[at[1]];
        double x2r = src_re[at[2]], x2i = src_im[at[2]], x3r = src_re[at[3]], x3i = src_im[at[3]];
        butterfly(x0r, x0i, x1r, x1i, w1r, w1i);
        butterfly(x2r, x2i, x3r, x3i, w1r, w1i);
        butterfly(x0r, x0i, x2r, x2i, w2r, w2i);
        butterfly(x1r, x1i, x3r, x3i, w3r, w3i);
        re[b] = x0r, im[b] = x0i, re[b + 1] = x1r, im[b + 1] = x1i;
        re[b + 2] = x2r, im[b + 2] = x2i, re[b + 3] = x3r, im[b + 3] = x3i;
    }
}

// The radix-2 transform of (src_re, src_im) by the plan into (re, im): the
// stages from half-length 1 up, two at a time where two remain; the values
// are taken in bit-reversed order.
template <bool Inverse>
static void fft_planned(double *re, double *im, const double *src_re, const double *src_im, size_t n,
                        fft_plan_t plan) {
    size_t h = 1;
    if (n >= 4) {
        first_two_stages<Inverse>(re, im, src_re, src_im, plan.order, n, plan.table);
        h = 4;
    } else {
        for (size_t i = 0; i < n; i++) {
            re[i] = src_re[plan.order[i]];
            im[i] = src_im[plan.order[i]];
        }
    }
    for (; 4 * h <= n; h *= 4) {
        // A pass over all n values is a turn (the number of passes grows
        // with n too).
        ql_loop_turn(n);
        for (size_t b = 0; b < n; b += 4 * h) {
            double *r = re + b, *i = im + b;
            two_stages_block<Inverse>(r, i, r + h, i + h, r + 2 * h, i + 2 * h, r + 3 * h, i + 3 * h, plan.table,
                                      n, h);
        }
    }
    if (2 * h == n) {
        const double *cosines = plan.table + h - 1;
        one_stage_block<Inverse>(re, im, re + h, im + h, cosines, cosines + n - 1, h);
    }
}

// Without memory for a plan: the same stages, their factors computed stage
// by stage (the same numbers as the plan's).
static void fft_unplanned(double *re, double *im, size_t n, double sign) {
    for (size_t i = 1, j = 0; i < n; i++) {
        // The reordering's swaps reach all over the values: one a unit.
        ql_loop_turn();
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        size_t half = len / 2;
        double angle = sign * 2 * M_PI / (double)len;
        for (size_t k = 0; k < half; k++) {
            // The first stages take a factor each for long strided walks.
            ql_loop_turn(n / len);
            double wr = std::cos(angle * (double)k), wi = std::sin(angle * (double)k);
            for (size_t i = k; i < n; i += len) {
                butterfly(re[i], im[i], re[i + half], im[i + half], wr, wi);
            }
        }
    }
}

// The result goes to new blocks when there is memory for them and the
// plan (the old ones freed), else it is computed in place.
static void fft_radix2(double **re, double **im, size_t n, double sign) {
    fft_plan_t plan = n >= 2 ? plan_for(n) : fft_plan_t{nullptr, nullptr};
    double *out_re = plan.table ? ulab_new_doubles_maybe(n) : nullptr;
    double *out_im = out_re ? ulab_new_doubles_maybe(n) : nullptr;
    if (out_im == nullptr) {
        m_del(out_re);
        fft_unplanned(*re, *im, n, sign);
        return;
    }
    if (sign < 0) {
        fft_planned<false>(out_re, out_im, *re, *im, n, plan);
    } else {
        fft_planned<true>(out_re, out_im, *re, *im, n, plan);
    }
    m_del(*re);
    m_del(*im);
    *re = out_re;
    *im = out_im;
}

static void dft_direct(double *re, double *im, size_t n, double sign) {
    double *out_re = ulab_new_doubles(n), *out_im = ulab_new_doubles(n);
    // The angles are the n multiples of 2 pi / n: their cosines and sines
    // once, not once per term.
    double *cosines = ulab_new_doubles(n), *sines = ulab_new_doubles(n);
    for (size_t j = 0; j < n; j++) {
        double angle = sign * 2 * M_PI * (double)j / (double)n;
        cosines[j] = std::cos(angle);
        sines[j] = std::sin(angle);
    }
    for (size_t k = 0; k < n; k++) {
        ql_loop_turn(n);
        double sr = 0, si = 0;
        for (size_t t = 0; t < n; t++) {
            size_t j = (k * t) % n;
            double c = cosines[j], s = sines[j];
            sr += re[t] * c - im[t] * s;
            si += re[t] * s + im[t] * c;
        }
        out_re[k] = sr;
        out_im[k] = si;
    }
    for (size_t k = 0; k < n; k++) {
        re[k] = out_re[k];
        im[k] = out_im[k];
    }
    m_del(out_re);
    m_del(out_im);
    m_del(cosines);
    m_del(sines);
}

void ulab_fft_transform(double **re_io, double **im_io, size_t n, bool inverse) {
    double sign = inverse ? 1 : -1;
    if (n && (n & (n - 1)) == 0) {
        fft_radix2(re_io, im_io, n, sign);
    } else {
        dft_direct(*re_io, *im_io, n, sign);
    }
    double *re = *re_io, *im = *im_io;
    if (inverse) {
        for (size_t i = 0; i < n; i++) {
            re[i] /= (double)n;
            im[i] /= (double)n;
        }
    }
}

static double *fft_input(ql_obj_t obj, size_t *n) {
    ulab_ndarray_t *a = ulab_ndarray_from_obj(obj, 0);
    if (a->ndim != 1) {
        ql_raise_ValueError(QL_MSG(ulab_input_must_be_1d));
    }
    *n = a->len;
    return ulab_ndarray_to_doubles(a);
}

void ulab_fft_signal(size_t n_args, const ql_obj_t *args, double **re, double **im, size_t *n) {
    *re = fft_input(args[0], n);
    if (n_args > 1) {
        size_t n_im;
        *im = fft_input(args[1], &n_im);
        if (n_im != *n) {
            ql_raise_ValueError(QL_MSG(ulab_real_and_imaginary_parts_same_length));
        }
    } else {
        *im = ulab_new_doubles(*n ? *n : 1);
    }
    if (*n == 0) {
        ql_raise_ValueError(QL_MSG(ulab_invalid_number_of_points));
    }
}

static ql_obj_t transform(size_t n_args, const ql_obj_t *args, bool inverse) {
    size_t n;
    double *re, *im;
    ulab_fft_signal(n_args, args, &re, &im, &n);
    ulab_fft_transform(&re, &im, n, inverse);
    ulab_ndarray_t *r = ulab_ndarray_new_1d(ULAB_FLOAT, n), *i = ulab_ndarray_new_1d(ULAB_FLOAT, n);
    float *pr = reinterpret_cast<float *>(ulab_ndarray_data(r)), *pi = reinterpret_cast<float *>(ulab_ndarray_data(i));
    for (size_t k = 0; k < n; k++) {
        pr[k] = (float)re[k];
        pi[k] = (float)im[k];
    }
    m_del(re);
    m_del(im);
    ql_obj_t pair[2] = {QL_OBJ_FROM_PTR(r), QL_OBJ_FROM_PTR(i)};
    return ql_obj_new_tuple(2, pair);
}

static ql_obj_t fft(size_t n_args, const ql_obj_t *args) {
    return transform(n_args, args, false);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fft_obj, 1, 2, fft);

static ql_obj_t ifft(size_t n_args, const ql_obj_t *args) {
    return transform(n_args, args, true);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ifft_obj, 1, 2, ifft);

static const ql_rom_map_elem_t fft_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_fft)},
    {QL_ROM_QSTR(QL_QSTR_fft), QL_ROM_PTR(&fft_obj)},
    {QL_ROM_QSTR(QL_QSTR_ifft), QL_ROM_PTR(&ifft_obj)},
};
static QL_DEFINE_CONST_DICT(fft_globals, fft_globals_table);
const ql_obj_module_t ql_module_ulab_numpy_fft = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&fft_globals)};
QL_REGISTER_MODULE(QL_QSTR_ulab_dot_numpy_dot_fft, ql_module_ulab_numpy_fft);

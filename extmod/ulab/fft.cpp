// The module ulab.numpy.fft: the discrete Fourier transform and its
// inverse of one-dimensional data.  Complex data is a pair of float arrays
// (real parts, imaginary parts); results are such a pair.  Lengths that
// are powers of two take the radix-2 transform, others the direct sum.
#include <cmath>

#include "extmod/ulab/fft.h"
#include "extmod/ulab/ndarray.h"
#include "extmod/ulab/ulab.h"
#include "py/gc.h"
#include "py/modulehooks.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"

// The twiddle factors of the last power-of-two size transformed, the
// cosines and sines of -2 pi k / n.  Computing them is a large part of a
// transform, so they are kept between calls (on the collected heap, marked
// through the module's hook, dropped when the program ends).  A stage of
// length len takes every (n / len)-th; its angles differ from these by
// powers of two only, so they are the same numbers bit for bit, and the
// inverse's sines are these negated, exactly.  Each stage's factors lie in
// a run of their own (the cosines of the stage of half-length h at h - 1,
// its sines n - 1 further), so a stage reads them in order.
static double *twiddles;
static size_t twiddles_n;

static void twiddles_drop(void) {
    m_del(twiddles);
    twiddles = nullptr;
    twiddles_n = 0;
}

static void twiddles_gc_collect(void) {
    gc_collect_ptr(twiddles);
}

QL_REGISTER_MODULE_HOOKS(ulab, .cleanup = twiddles_drop, .gc = twiddles_gc_collect);

// The factors of an n-point transform (n at least 2), or null when there
// is no memory for them.
static const double *twiddles_for(size_t n) {
    if (twiddles_n == n) {
        return twiddles;
    }
    twiddles_drop();
    double *table = m_new_maybe<double>(2 * (n - 1));
    if (table == nullptr) {
        return nullptr;
    }
    double *cosines = table + n / 2 - 1, *sines = cosines + n - 1;
    double angle = -2 * M_PI / (double)n;
    for (size_t k = 0; k < n / 2; k++) {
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
    twiddles = table;
    twiddles_n = n;
    return table;
}

// The butterflies of one block of a stage: the first half (a) with the
// second (b), the factors in order.  The four runs never overlap.
static void butterflies(double *__restrict ar, double *__restrict ai, double *__restrict br, double *__restrict bi,
                        const double *__restrict cosines, const double *__restrict sines, double sine_sign,
                        size_t half) {
    for (size_t k = 0; k < half; k++) {
        double wr = cosines[k], wi = sine_sign * sines[k];
        double tr = br[k] * wr - bi[k] * wi, ti = br[k] * wi + bi[k] * wr;
        br[k] = ar[k] - tr;
        bi[k] = ai[k] - ti;
        ar[k] += tr;
        ai[k] += ti;
    }
}

static void fft_radix2(double *re, double *im, size_t n, double sign) {
    for (size_t i = 1, j = 0; i < n; i++) {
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
    const double *table = n >= 2 ? twiddles_for(n) : nullptr;
    double sine_sign = sign < 0 ? 1 : -1;
    for (size_t len = 2; len <= n; len <<= 1) {
        size_t half = len / 2;
        if (table) {
            // Each butterfly of a stage touches its own pair, so the blocks
            // run outermost and each reads its factors in order.
            const double *cosines = table + half - 1, *sines = cosines + n - 1;
            for (size_t i0 = 0; i0 < n; i0 += len) {
                butterflies(re + i0, im + i0, re + i0 + half, im + i0 + half, cosines, sines, sine_sign, half);
            }
            continue;
        }
        double angle = sign * 2 * M_PI / (double)len;
        for (size_t k = 0; k < half; k++) {
            double wr = std::cos(angle * (double)k), wi = std::sin(angle * (double)k);
            for (size_t i = k; i < n; i += len) {
                butterflies(re + i, im + i, re + i + half, im + i + half, &wr, &wi, 1, 1);
            }
        }
    }
}

static void dft_direct(double *re, double *im, size_t n, double sign) {
    double *out_re = m_new<double>(n), *out_im = m_new<double>(n);
    // The angles are the n multiples of 2 pi / n: their cosines and sines
    // once, not once per term.
    double *cosines = m_new<double>(n), *sines = m_new<double>(n);
    for (size_t j = 0; j < n; j++) {
        double angle = sign * 2 * M_PI * (double)j / (double)n;
        cosines[j] = std::cos(angle);
        sines[j] = std::sin(angle);
    }
    for (size_t k = 0; k < n; k++) {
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

void ulab_fft_transform(double *re, double *im, size_t n, bool inverse) {
    double sign = inverse ? 1 : -1;
    if (n && (n & (n - 1)) == 0) {
        fft_radix2(re, im, n, sign);
    } else {
        dft_direct(re, im, n, sign);
    }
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
        *im = m_new<double>(*n ? *n : 1);
    }
    if (*n == 0) {
        ql_raise_ValueError(QL_MSG(ulab_invalid_number_of_points));
    }
}

static ql_obj_t transform(size_t n_args, const ql_obj_t *args, bool inverse) {
    size_t n;
    double *re, *im;
    ulab_fft_signal(n_args, args, &re, &im, &n);
    ulab_fft_transform(re, im, n, inverse);
    ulab_ndarray_t *r = ulab_ndarray_new_1d(ULAB_FLOAT, n), *i = ulab_ndarray_new_1d(ULAB_FLOAT, n);
    float *pr = reinterpret_cast<float *>(ulab_ndarray_data(r)), *pi = reinterpret_cast<float *>(ulab_ndarray_data(i));
    for (size_t k = 0; k < n; k++) {
        pr[k] = (float)re[k];
        pi[k] = (float)im[k];
    }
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

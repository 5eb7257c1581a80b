// The Fourier transform that fft, ifft and the spectrogram share.
#pragma once
#include <cstddef>

#include "py/obj.h"

// Transforms n complex values (the inverse divides by n).  The result may
// be in new blocks of the heap: *re and *im then point to them, the blocks
// given freed.  The caller frees the blocks it ends with.
void ulab_fft_transform(double **re, double **im, size_t n, bool inverse);
// The signal of a call (re, or re and im of one length) as doubles, the
// imaginary parts zero without im; n out.
void ulab_fft_signal(size_t n_args, const ql_obj_t *args, double **re, double **im, size_t *n);
// The plan of the last size (its factors and order), kept between calls:
// dropped at the interpreter's clean-up, marked by the collector.
void ulab_fft_plan_drop(void);
void ulab_fft_plan_collect(void);

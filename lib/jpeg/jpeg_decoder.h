// The baseline JPEG decoder kit over libjpeg-turbo: headers read through
// the caller's input function, the image handed to the caller's output
// function one block (an MCU, reduced by the scale) at a time as RGB565
// pixels with their two bytes exchanged.  Progressive, arithmetic-coded,
// 12-bit and four-component images are refused as unsupported.
#pragma once
#include <cstddef>
#include <cstdint>

enum JRESULT {
    JDR_OK = 0,    // success
    JDR_INTR = 1,  // the output function asked to stop
    JDR_INP = 2,   // the input ended or failed
    JDR_MEM1 = 3,  // out of memory
    JDR_MEM2 = 4,  // input buffer too small
    JDR_PAR = 5,   // a wrong parameter (no image prepared, a scale above 3)
    JDR_FMT1 = 6,  // broken data
    JDR_FMT2 = 7,  // a valid form this kit does not decode
    JDR_FMT3 = 8,  // not baseline (progressive, arithmetic, 12-bit, CMYK)
};

// A block's place in the scaled image; right and bottom are inclusive.
struct JRECT {
    uint16_t left, right, top, bottom;
};

struct JDEC;
struct jd_state_t;

// Input: copies n bytes to buf (skips them when buf is null) and answers the
// count, less at the end of the input.  Output: takes a block's pixels,
// packed row after row; answers 0 to stop the decoding.  Both may leave by a
// non-local exit of the caller's; the caller then calls jd_release.
typedef size_t (*jd_input_t)(JDEC *jd, uint8_t *buf, size_t n);
typedef int (*jd_output_t)(JDEC *jd, void *pixels, JRECT *rect);

struct JDEC {
    uint16_t width, height;  // the image size, after jd_prepare
    jd_input_t infunc;
    jd_state_t *state;  // the library's state (host memory), null when none
};

// Reads the headers; on success the image stays prepared for jd_decomp.
JRESULT jd_prepare(JDEC *jd, jd_input_t infunc);
// Decodes the prepared image reduced by 2^scale (0 to 3) and releases it.
JRESULT jd_decomp(JDEC *jd, jd_output_t outfunc, uint8_t scale);
// Frees the library's state; harmless when there is none.
void jd_release(JDEC *jd);

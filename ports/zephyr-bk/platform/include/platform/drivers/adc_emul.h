// The emulated ADC "adc": channels 0 to 3 whose inputs the simulator sets,
// and the control calls that set them.
//
// What it models: a converter of 1 to 16 bits on a 3300 mV supply.  A
// channel must be set up first, single-ended, with one of the supply
// references (VDD, VDD/2, VDD/3, VDD/4; -ENOTSUP for the others and for
// channels it lacks) and any gain; a read converts each input in millivolts
// as raw = mV * gain * (2^resolution - 1) / reference, rounded down and
// clamped to the converter's range.  The option -adc-resolution=BITS narrows
// the converter: reads asking for more bits answer -ENOTSUP.  A channel's
// input is a constant (0 mV at start) or a value hook such as the input-trace
// replay.  Conversions are immediate: no acquisition time passes.
//
// What it does not: differential inputs, repeated samplings (sequence
// options), calibration and oversampling (both ignored).
#pragma once
#include "platform/drivers/adc.h"

#define ADC_EMUL_CHANNELS 4
#define ADC_EMUL_VDD_MV 3300

// A channel's input in millivolts, asked at each conversion.
typedef int (*adc_emul_value_func)(const struct device *dev, unsigned int chan, void *data, uint32_t *result);

// A fixed input in millivolts (replaces a hook).  -EINVAL for a bad channel.
int adc_emul_const_value_set(const struct device *dev, unsigned int chan, uint32_t value_mv);
int adc_emul_value_func_set(const struct device *dev, unsigned int chan, adc_emul_value_func func, void *data);

// The -adc-resolution option: 0 when not given.
extern uint8_t adc_emul_narrow_resolution;

// The ADC interface: channel set-up and one-shot reads of a sequence of
// channels into a buffer of 16-bit samples.  Errors are negative errno
// values.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/device.h"

enum adc_gain : uint8_t {
    ADC_GAIN_1_6,
    ADC_GAIN_1_5,
    ADC_GAIN_1_4,
    ADC_GAIN_1_3,
    ADC_GAIN_2_5,
    ADC_GAIN_1_2,
    ADC_GAIN_2_3,
    ADC_GAIN_4_5,
    ADC_GAIN_1,
    ADC_GAIN_2,
    ADC_GAIN_3,
    ADC_GAIN_4,
    ADC_GAIN_6,
    ADC_GAIN_8,
    ADC_GAIN_12,
    ADC_GAIN_16,
    ADC_GAIN_24,
    ADC_GAIN_32,
    ADC_GAIN_64,
    ADC_GAIN_128,
};

enum adc_reference : uint8_t {
    ADC_REF_VDD_1,
    ADC_REF_VDD_1_2,
    ADC_REF_VDD_1_3,
    ADC_REF_VDD_1_4,
    ADC_REF_INTERNAL,
    ADC_REF_EXTERNAL0,
    ADC_REF_EXTERNAL1,
};

#define ADC_ACQ_TIME_DEFAULT 0

struct adc_channel_cfg {
    enum adc_gain gain;
    enum adc_reference reference;
    uint16_t acquisition_time;
    uint8_t channel_id : 5;
    uint8_t differential : 1;
    uint8_t input_positive;
    uint8_t input_negative;
};

struct adc_sequence_options;

// One sample per channel of `channels`, lowest channel first, each a 16-bit
// word in `buffer`.
struct adc_sequence {
    const struct adc_sequence_options *options;  // repeated samplings: not supported here
    uint32_t channels;
    void *buffer;
    size_t buffer_size;  // bytes
    uint8_t resolution;  // bits
    uint8_t oversampling;
    bool calibrate;
};

struct adc_driver_api {
    int (*channel_setup)(const struct device *dev, const struct adc_channel_cfg *cfg);
    int (*read)(const struct device *dev, const struct adc_sequence *sequence);
    uint16_t ref_internal;  // millivolts
};

inline int adc_channel_setup(const struct device *dev, const struct adc_channel_cfg *cfg) {
    return static_cast<const struct adc_driver_api *>(dev->api)->channel_setup(dev, cfg);
}
inline int adc_read(const struct device *dev, const struct adc_sequence *sequence) {
    return static_cast<const struct adc_driver_api *>(dev->api)->read(dev, sequence);
}
inline uint16_t adc_ref_internal(const struct device *dev) {
    return static_cast<const struct adc_driver_api *>(dev->api)->ref_internal;
}

// The emulated ADC through the ADC interface: set-up, conversion with the
// clamp to the converter's range, read errors and the narrowing option.
#include <gtest/gtest.h>

#include "platform/drivers/adc_emul.h"

namespace {

// Sets up channels of the emulated ADC, gives them a level in millivolts through the emulator's
// own call, and compares the raw samples that a read delivers. The helpers build the configuration
// and the sequence and pass the driver's return code on unchanged. A channel is set up before its
// samples are read. The device and adc_emul_narrow_resolution outlast a single test, so a test
// that changes the option puts it back.
class AdcEmul : public testing::Test {
protected:
    const struct device *adc = device_get_binding("adc");
    void SetUp() override {
        ASSERT_NE(adc, nullptr);
    }
    int setup(uint8_t channel, adc_reference ref = ADC_REF_VDD_1, adc_gain gain = ADC_GAIN_1) {
        adc_channel_cfg cfg = {};
        cfg.gain = gain;
        cfg.reference = ref;
        cfg.channel_id = channel;
        return adc_channel_setup(adc, &cfg);
    }
    // size defaults to room for one sample; a read of several channels must pass the size of its
    // whole array.
    int read(uint32_t channels, uint8_t resolution, uint16_t *out, size_t size = sizeof(uint16_t)) {
        adc_sequence seq = {};
        seq.channels = channels;
        seq.buffer = out;
        seq.buffer_size = size;
        seq.resolution = resolution;
        return adc_read(adc, &seq);
    }
};

} // namespace

TEST_F(AdcEmul, ConvertsMillivoltsAtTheRequestedResolution) {
    struct row {
        uint32_t mv;
        uint8_t resolution;
        adc_reference ref;
        adc_gain gain;
        uint16_t raw;
    };
    // raw is mv * gain / reference * (2^bits - 1), cut to a whole number, with a supply of 3300
    // mV. 1650 mV at 16 bits gives 32767.5, so 32767. A gain and a reference of one quarter cancel
    // out: 825 mV gives 16383. A third of the supply is 1100 mV, so that level is full scale.
    const row rows[] = {
        {0, 16, ADC_REF_VDD_1, ADC_GAIN_1, 0},
        {1650, 16, ADC_REF_VDD_1, ADC_GAIN_1, 32767},
        {3300, 16, ADC_REF_VDD_1, ADC_GAIN_1, 65535},
        {3300, 12, ADC_REF_VDD_1, ADC_GAIN_1, 4095},
        {5000, 12, ADC_REF_VDD_1, ADC_GAIN_1, 4095},  // clamped to the range
        {1650, 8, ADC_REF_VDD_1_2, ADC_GAIN_1_2, 127},
        {1100, 10, ADC_REF_VDD_1_3, ADC_GAIN_1, 1023},
        {825, 16, ADC_REF_VDD_1_4, ADC_GAIN_1_4, 16383},
    };
    for (const row &r : rows) {
        ASSERT_EQ(setup(2, r.ref, r.gain), 0);
        ASSERT_EQ(adc_emul_const_value_set(adc, 2, r.mv), 0);
        // The marker equals no expected value, so a read that stored nothing would show.
        uint16_t raw = 0xdead;
        ASSERT_EQ(read((1u << 2), r.resolution, &raw), 0);
        EXPECT_EQ(raw, r.raw) << r.mv << " mV at " << (int)r.resolution << " bits";
    }
}

TEST_F(AdcEmul, SeveralChannelsLowestFirst) {
    ASSERT_EQ(setup(0), 0);
    ASSERT_EQ(setup(3), 0);
    adc_emul_const_value_set(adc, 0, 3300);
    adc_emul_const_value_set(adc, 3, 0);
    uint16_t raw[2];
    // Samples are packed without gaps: channel 3 lands in raw[1], not raw[3].
    ASSERT_EQ(read((1u << 0) | (1u << 3), 12, raw, sizeof(raw)), 0);
    EXPECT_EQ(raw[0], 4095);
    EXPECT_EQ(raw[1], 0);
    // Two channels are asked for with room for one sample.
    EXPECT_EQ(read((1u << 0) | (1u << 3), 12, raw, sizeof(raw[0])), -ENOMEM);
}

TEST_F(AdcEmul, RefusedSetUpsAndReads) {
    EXPECT_EQ(setup(4), -ENOTSUP) << "channels 0 to 3 only";
    EXPECT_EQ(setup(1, ADC_REF_INTERNAL), -ENOTSUP);
    EXPECT_EQ(adc_emul_const_value_set(adc, 4, 0), -EINVAL);
    ASSERT_EQ(setup(1), 0);
    uint16_t raw;
    // Resolutions 0 and 17 lie just outside the accepted widths; below, an empty channel mask and
    // a channel that does not exist give the same error.
    EXPECT_EQ(read((1u << 1), 0, &raw), -EINVAL);
    EXPECT_EQ(read((1u << 1), 17, &raw), -EINVAL);
    EXPECT_EQ(read(0, 12, &raw), -EINVAL);
    EXPECT_EQ(read((1u << 5), 12, &raw), -EINVAL);
}

TEST_F(AdcEmul, NarrowedConverterRefusesWiderReads) {
    uint8_t given = adc_emul_narrow_resolution;
    adc_emul_narrow_resolution = 12;
    ASSERT_EQ(setup(1), 0);
    uint16_t raw;
    EXPECT_EQ(read((1u << 1), 12, &raw), 0);
    EXPECT_EQ(read((1u << 1), 8, &raw), 0);
    // A width the narrowed converter lacks answers -ENOTSUP, unlike the -EINVAL for widths that
    // are never valid.
    EXPECT_EQ(read((1u << 1), 16, &raw), -ENOTSUP);
    adc_emul_narrow_resolution = given;
}

TEST(AdcOption, ResolutionFromTheCommandLine) {
    // Zero means that no narrowing was asked for.
    if (adc_emul_narrow_resolution == 0) {
        GTEST_SKIP() << "run with -adc-resolution=12";
    }
    EXPECT_EQ(adc_emul_narrow_resolution, 12);
}

// The test DAC through the DAC interface: which channel set-ups and writes
// it refuses.  (Its millivolts on the trace are checked by board tests.)
#include <gtest/gtest.h>

#include "platform/drivers/dac.h"

TEST(VndDac, RefusesChannelsAndResolutionsItLacksAndWritesBeforeSetUp) {
    const struct device *dac = device_get_binding("dac");
    ASSERT_NE(dac, nullptr);
    struct row {
        uint8_t channel;
        uint8_t resolution;
        int result;
    };
    const row setups[] = {{8, 12, -EINVAL}, {0, 0, -EINVAL}, {0, 33, -EINVAL}, {0, 1, 0}, {7, 32, 0}, {1, 16, 0}};
    for (const row &r : setups) {
        dac_channel_cfg cfg = {r.channel, r.resolution, true, false};
        EXPECT_EQ(dac_channel_setup(dac, &cfg), r.result) << "channel " << +r.channel << " at " << +r.resolution;
    }
    EXPECT_EQ(dac_write_value(dac, 3, 100), -EINVAL) << "channel 3 was never set up";
    EXPECT_EQ(dac_write_value(dac, 8, 100), -EINVAL);
    EXPECT_EQ(dac_write_value(dac, 7, 0xFFFFFFFFu), 0) << "a 32-bit channel takes any value";
    EXPECT_EQ(dac_write_value(dac, 1, 65535), 0);
}

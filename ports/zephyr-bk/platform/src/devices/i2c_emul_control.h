// Disabling emulated I2C targets by name (the -disable-i2c option).
#pragma once

// Makes every transfer to the I2C emulator `name` fail with -EIO from now
// on.  0, or -ENODEV (no such emulator), -EINVAL (not on an I2C bus),
// -ENOMEM (16 devices are disabled already).
int i2c_emul_control_disable_device(const char *name);

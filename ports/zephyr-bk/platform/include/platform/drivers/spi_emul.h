// The emulated SPI controller "spi@200".
//
// What it models: one controller whose transfers reach an emulated target
// (see emul.h for how a target is selected); with no target selected the
// receive buffers read 0xFF, as an undriven data line with a pull-up would.
// A transfer takes the time the clock needs for its bytes (8 clocks a byte
// at the configured frequency, at least 1 us): a blocking transfer waits
// that long, an asynchronous one calls its callback from the controller's
// interrupt after that long.  The target is chosen when the transfer
// starts; it moves the data when the transfer ends.  One transfer at a
// time: starting another while one is in flight answers -EBUSY.
//
// What it does not: clock polarity, phase, bit order and word sizes other
// than 8 are accepted and ignored (bytes move as they are); chip-select
// control by the controller (-ENOTSUP when asked); half duplex.
#pragma once
#include "platform/drivers/spi.h"

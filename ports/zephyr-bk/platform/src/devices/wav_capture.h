// The WAV capture of the SDL I2S device: every block played since the last
// configuration, behind a 44-byte PCM header whose sizes are written again
// when the capture closes.
#pragma once
#include <cstddef>
#include <cstdint>

// The capture file (the -i2s_capture option), or null for none.
void wav_set_path(const char *path);
// Creates or truncates the file and writes a header with no data yet; a
// file that cannot be opened gives a warning and no capture.
void wav_open(uint32_t sample_rate, uint16_t channels, uint16_t bits_per_sample);
// Appends signed samples of the opened format, in the file's own encoding.
void wav_append(const void *buffer, size_t size);
// Appends `us` of silence: the time a running output had nothing to play.
void wav_append_silence(uint64_t us);
// Writes the final sizes and closes; nothing when no capture is open.
void wav_close(void);

// The WAV capture: a plain PCM header and the blocks' samples as played.
#include "platform/src/devices/wav_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/nsi.h"

namespace {

FILE *wav_file;
const char *i2s_capture_path;
uint32_t wav_sample_rate;
uint16_t wav_channels;
uint16_t wav_bits_per_sample;
uint32_t wav_data_bytes;
bool exit_handler_registered;

void put_u16(uint8_t *at, uint16_t v) {
    at[0] = (uint8_t)v;
    at[1] = (uint8_t)(v >> 8);
}

void put_u32(uint8_t *at, uint32_t v) {
    put_u16(at, (uint16_t)v);
    put_u16(at + 2, (uint16_t)(v >> 16));
}

void wav_write_header(void) {
    uint8_t header[44];
    uint16_t block_align = (uint16_t)(wav_bits_per_sample / 8 * wav_channels);
    memcpy(header, "RIFF", 4);
    put_u32(header + 4, wav_data_bytes + 36);
    memcpy(header + 8, "WAVEfmt ", 8);
    put_u32(header + 16, 16);
    put_u16(header + 20, 1);  // PCM
    put_u16(header + 22, wav_channels);
    put_u32(header + 24, wav_sample_rate);
    put_u32(header + 28, (uint32_t)block_align * wav_sample_rate);
    put_u16(header + 32, block_align);
    put_u16(header + 34, wav_bits_per_sample);
    memcpy(header + 36, "data", 4);
    put_u32(header + 40, wav_data_bytes);
    fwrite(header, 1, sizeof(header), wav_file);
}

void wav_atexit(void) {
    wav_close();
}

} // namespace

void wav_set_path(const char *path) {
    i2s_capture_path = path;
}

void wav_open(uint32_t sample_rate, uint16_t channels, uint16_t bits_per_sample) {
    if (i2s_capture_path == nullptr) {
        return;
    }
    wav_close();
    wav_file = fopen(i2s_capture_path, "wb");
    if (wav_file == nullptr) {
        nsi_print_warning("I2S: cannot open capture file %s\n", i2s_capture_path);
        return;
    }
    wav_sample_rate = sample_rate;
    wav_channels = channels;
    wav_bits_per_sample = bits_per_sample;
    wav_data_bytes = 0;
    wav_write_header();
    if (!exit_handler_registered) {
        atexit(wav_atexit);
        exit_handler_registered = true;
    }
}

// The stream's samples are signed; a WAV file holds 8-bit samples unsigned
// (silence at 0x80), so those are written with their top bit flipped.
void wav_append(const void *buffer, size_t size) {
    if (wav_file == nullptr) {
        return;
    }
    if (wav_bits_per_sample != 8) {
        wav_data_bytes += (uint32_t)fwrite(buffer, 1, size, wav_file);
        return;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    uint8_t chunk[256];
    for (size_t done = 0; done < size;) {
        size_t n = size - done < sizeof(chunk) ? size - done : sizeof(chunk);
        for (size_t i = 0; i < n; i++) {
            chunk[i] = bytes[done + i] ^ 0x80;
        }
        wav_data_bytes += (uint32_t)fwrite(chunk, 1, n, wav_file);
        done += n;
    }
}

void wav_close(void) {
    if (wav_file == nullptr) {
        return;
    }
    fseek(wav_file, 0, SEEK_SET);
    wav_write_header();
    fclose(wav_file);
    wav_file = nullptr;
}

// A reset re-executes the process without running atexit handlers.
NSI_TASK(wav_close, NSI_ON_EXIT);

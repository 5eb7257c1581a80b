// The WAV capture: a plain PCM header and the blocks' samples as played.
#include "platform/src/devices/wav_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_file.h"
#include "platform/nsi.h"

namespace {

// The capture's descriptor: a file, or a FIFO another program reads.
int wav_fd = -1;
const char *i2s_capture_path;
uint32_t wav_sample_rate;
uint16_t wav_channels;
uint16_t wav_bits_per_sample;
uint32_t wav_data_bytes;
// A capture in a regular file has its header's sizes kept true as it grows
// (wav_keep_sizes), so that whatever ends the board leaves a file a player
// opens; a FIFO's reader has them unset, as a stream of unknown length.
bool wav_in_file;
bool exit_handler_registered;

void put_u16(uint8_t *at, uint16_t v) {
    at[0] = (uint8_t)v;
    at[1] = (uint8_t)(v >> 8);
}

void put_u32(uint8_t *at, uint32_t v) {
    put_u16(at, (uint16_t)v);
    put_u16(at + 2, (uint16_t)(v >> 16));
}

// A capture whose reader is gone (or left unread at the board's end) stops.
void wav_write(const void *data, size_t size) {
    if (!nsi_write_host_file(wav_fd, data, size)) {
        nsi_print_warning("-i2s_capture=%s: cannot write to it; the capture stops\n", i2s_capture_path);
        close(wav_fd);
        wav_fd = -1;
    }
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
    wav_write(header, sizeof(header));
}

// The header's two sizes rewritten in place after each append, once its
// samples are written: the sizes never count bytes the file lacks.
void wav_keep_sizes(void) {
    if (wav_fd < 0 || !wav_in_file) {
        return;
    }
    uint8_t size[4];
    put_u32(size, wav_data_bytes + 36);
    bool kept = pwrite(wav_fd, size, 4, 4) == 4;
    put_u32(size, wav_data_bytes);
    kept = kept && pwrite(wav_fd, size, 4, 40) == 4;
    if (!kept) {
        wav_in_file = false;
    }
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
    wav_fd = nsi_open_host_file("i2s_capture", i2s_capture_path, NSI_FILE_WRITE, false);
    if (wav_fd < 0) {
        return;
    }
    wav_sample_rate = sample_rate;
    wav_channels = channels;
    wav_bits_per_sample = bits_per_sample;
    wav_data_bytes = 0;
    struct stat st;
    wav_in_file = fstat(wav_fd, &st) == 0 && S_ISREG(st.st_mode);
    wav_write_header();
    if (!exit_handler_registered) {
        atexit(wav_atexit);
        exit_handler_registered = true;
    }
}

// The stream's samples are signed; a WAV file holds 8-bit samples unsigned
// (silence at 0x80), so those are written with their top bit flipped.
void wav_append(const void *buffer, size_t size) {
    if (wav_fd < 0) {
        return;
    }
    if (wav_bits_per_sample != 8) {
        wav_write(buffer, size);
        wav_data_bytes += (uint32_t)size;
        wav_keep_sizes();
        return;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    uint8_t chunk[256];
    for (size_t done = 0; done < size;) {
        size_t n = size - done < sizeof(chunk) ? size - done : sizeof(chunk);
        for (size_t i = 0; i < n; i++) {
            chunk[i] = bytes[done + i] ^ 0x80;
        }
        wav_write(chunk, n);
        if (wav_fd < 0) {
            return;
        }
        wav_data_bytes += (uint32_t)n;
        done += n;
    }
    wav_keep_sizes();
}

void wav_append_silence(uint64_t us) {
    if (wav_fd < 0) {
        return;
    }
    const uint64_t frame_bytes = (uint64_t)(wav_bits_per_sample / 8) * wav_channels;
    uint64_t bytes = us * wav_sample_rate / 1000000u * frame_bytes;
    // A file's sizes are 32-bit: the silence stops where they would wrap.
    const uint64_t room = UINT32_MAX - 36 - (uint64_t)wav_data_bytes;
    if (bytes > room) {
        bytes = room - room % frame_bytes;
    }
    static const uint8_t zeros[4096] = {};
    while (bytes != 0 && wav_fd >= 0) {
        const size_t n = bytes < sizeof(zeros) ? (size_t)bytes : sizeof(zeros);
        wav_append(zeros, n);
        bytes -= n;
    }
}

// A streamed capture (a FIFO) cannot have its sizes written again: its
// reader has the header with no sizes, as a stream of unknown length.
void wav_close(void) {
    if (wav_fd < 0) {
        return;
    }
    wav_keep_sizes();
    if (wav_fd >= 0) {
        close(wav_fd);
    }
    wav_fd = -1;
}

// A reset re-executes the process without running atexit handlers.
NSI_TASK_NAMED(wav_close, NSI_ON_EXIT, "the exit step finishing the WAV capture");

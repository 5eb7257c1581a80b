// PNG captures of the SDL display on simulated time.  The snapshot follows
// the frames the display shows (on the simulated CPU); the capture event
// runs in the hardware-scheduler context; the two never run at once, so the
// snapshot needs no lock.  The PNG is written with SDL2_image from a surface
// over the snapshot, which needs no video driver.  Each capture appears
// whole, under its final name.
#include "zephyr/drivers/display/display_sdl_capture_trace.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_file.h"
#include "platform/nsi.h"
#include "zephyr/native_sim/nsi_perfetto_trace.h"

namespace {

constexpr const char *kTrack = "display_capture";

std::string capture_png_path;
int capture_sequence_number;
uint64_t capture_event_time = NSI_NEVER;
bool event_registered;

std::vector<uint32_t> frame_pixels;
uint16_t frame_width, frame_height;
bool frame_valid;

void capture_event_callback(void);

void schedule_next_event(uint64_t now_us) {
    uint64_t next_ns;
    if (nsi_perfetto_trace_get_next_instant_time(kTrack, now_us * 1000, &next_ns)) {
        uint64_t at = next_ns / 1000;
        capture_event_time = at > now_us ? at : now_us + 1;
    } else {
        capture_event_time = NSI_NEVER;
    }
    if (!event_registered) {
        nsi_hws_register_event(&capture_event_time, capture_event_callback);
        event_registered = true;
    }
    nsi_hws_find_next_event();
}

// An SDL stream that collects what is written to it in memory.
Sint64 memory_size(SDL_RWops *rw) {
    return (Sint64) static_cast<std::vector<uint8_t> *>(rw->hidden.unknown.data1)->size();
}

Sint64 memory_seek(SDL_RWops *rw, Sint64 offset, int whence) {
    Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? (Sint64)(intptr_t)rw->hidden.unknown.data2
                                                                     : memory_size(rw);
    if (base + offset < 0) {
        return SDL_SetError("seek before the start");
    }
    rw->hidden.unknown.data2 = (void *)(intptr_t)(base + offset);
    return base + offset;
}

size_t memory_read(SDL_RWops *rw, void *ptr, size_t size, size_t count) {
    return 0;
}

size_t memory_write(SDL_RWops *rw, const void *ptr, size_t size, size_t count) {
    auto *bytes = static_cast<std::vector<uint8_t> *>(rw->hidden.unknown.data1);
    size_t at = (size_t)(intptr_t)rw->hidden.unknown.data2;
    size_t len = size * count;
    if (bytes->size() < at + len) {
        bytes->resize(at + len);
    }
    memcpy(bytes->data() + at, ptr, len);
    rw->hidden.unknown.data2 = (void *)(intptr_t)(at + len);
    return count;
}

int memory_close(SDL_RWops *rw) {
    SDL_FreeRW(rw);
    return 0;
}

// The capture is made in memory and handed to the host-file layer, which
// writes it beside its place and renames it into it (so whoever watches for
// the capture never reads a PNG half written), checking both names as it
// opens and replaces them.
void write_png_from_buffer(const char *file_name) {
    if (!frame_valid || frame_pixels.empty()) {
        return;
    }
    SDL_Surface *surface = SDL_CreateRGBSurfaceFrom(frame_pixels.data(), frame_width, frame_height, 32,
                                                    frame_width * 4, 0xFF0000, 0xFF00, 0xFF, 0xFFu << 24);
    if (surface == nullptr) {
        nsi_print_warning("Failed to create SDL surface for capture: %s\n", SDL_GetError());
        return;
    }
    std::vector<uint8_t> png;
    SDL_RWops *rw = SDL_AllocRW();
    if (rw == nullptr) {
        nsi_print_warning("Failed to save PNG capture %s: %s\n", file_name, SDL_GetError());
        SDL_FreeSurface(surface);
        return;
    }
    rw->size = memory_size;
    rw->seek = memory_seek;
    rw->read = memory_read;
    rw->write = memory_write;
    rw->close = memory_close;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &png;
    rw->hidden.unknown.data2 = nullptr;
    if (IMG_SavePNG_RW(surface, rw, 1) != 0) {
        nsi_print_warning("Failed to save PNG capture %s: %s\n", file_name, SDL_GetError());
    } else {
        nsi_replace_host_file("display_capture_png", file_name, png.data(), png.size());
    }
    SDL_FreeSurface(surface);
}

void capture_event_callback(void) {
    if (capture_png_path.empty() || !nsi_perfetto_trace_enabled()) {
        capture_event_time = NSI_NEVER;
        nsi_hws_find_next_event();
        return;
    }
    int n = capture_sequence_number++;
    char file_name[512];
    sdl_display_capture_file_name(capture_png_path.c_str(), n, file_name, sizeof file_name);
    write_png_from_buffer(file_name);
    schedule_next_event(nsi_hws_get_time());
}

} // namespace

bool sdl_display_capture_pattern_valid(const char *pattern) {
    std::string name;
    return nsi_expand_pattern(pattern, 'd', "0", &name);
}

void sdl_display_capture_file_name(const char *pattern, int sequence, char *out, unsigned out_size) {
    std::string name;
    nsi_expand_pattern(pattern, 'd', std::to_string(sequence).c_str(), &name);
    snprintf(out, out_size, "%s", name.c_str());
}

void sdl_display_capture_trace_init(const char *png_path) {
    capture_png_path = png_path != nullptr ? png_path : "";
    if (capture_png_path.empty()) {
        return;
    }
    if (nsi_perfetto_trace_enabled()) {
        schedule_next_event(nsi_hws_get_time());
    }
    if (capture_event_time == NSI_NEVER) {
        // Captures come only at the moments an input trace asks for them.
        nsi_print_warning("-display_capture_png=%s: no capture is asked for, so none is written: captures are "
                          "taken at the instant events of a \"%s\" track in the -input-trace file\n",
                          capture_png_path.c_str(), kTrack);
    }
}

void sdl_display_capture_trace_update(const uint32_t *frame, uint16_t width, uint16_t height, uint16_t x, uint16_t y,
                                      uint16_t w, uint16_t h) {
    if (capture_png_path.empty() || capture_event_time == NSI_NEVER) {
        return;
    }
    if (!frame_valid || frame_width != width || frame_height != height) {
        frame_pixels.assign(frame, frame + (size_t)width * height);
        frame_width = width;
        frame_height = height;
        frame_valid = true;
        return;
    }
    for (uint16_t row = y; row < y + h && row < height; row++) {
        size_t start = (size_t)row * width + x;
        memcpy(frame_pixels.data() + start, frame + start, (size_t)w * 4);
    }
}

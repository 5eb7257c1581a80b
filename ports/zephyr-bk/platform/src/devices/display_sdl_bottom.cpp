// The SDL display's window.  Every SDL video call happens on the window
// thread: it creates the window, renderer and texture, then waits for
// events and frame changes, copying the frame into the texture under the
// frame lock and presenting it.  The simulated side meets it only at the
// lock and two atomic flags, so the window never changes simulated time.
#include "platform/src/devices/display_sdl_bottom.h"

#include <SDL2/SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex frame_lock;
std::atomic<bool> frame_dirty;
std::atomic<bool> frame_blanked{true};

struct start_state {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool ok = false;
    char error[256] = "";
};

void present(SDL_Renderer *renderer, SDL_Texture *texture, const uint32_t *frame, uint16_t width) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0xFF);
    SDL_RenderClear(renderer);
    if (!frame_blanked.load()) {
        {
            std::lock_guard<std::mutex> hold(frame_lock);
            SDL_UpdateTexture(texture, nullptr, frame, width * 4);
        }
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    }
    SDL_RenderPresent(renderer);
}

void window_thread(const uint32_t *frame, uint16_t width, uint16_t height, uint32_t zoom_pct, start_state *start) {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    // The board handles SIGINT itself (Ctrl-] ends it with its clean-up).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const char *driver = ok ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver != nullptr && getenv("SDL_VIDEODRIVER") == nullptr &&
        (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) {
        // SDL fell back to drawing nowhere: no one would see the window, and
        // the offscreen renderer costs processor time for nothing.
        std::string name = driver;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetError("no display server (SDL chose its %s video driver)", name.c_str());
        ok = false;
    }
    if (ok) {
        int w = (int)(width * zoom_pct / 100), h = (int)(height * zoom_pct / 100);
        window = SDL_CreateWindow("Zephyr Display", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                  SDL_WINDOW_SHOWN);
        renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
        if (renderer != nullptr) {
            SDL_RenderSetLogicalSize(renderer, width, height);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width,
                                        height);
        }
        ok = texture != nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(start->lock);
        start->ok = ok;
        if (!ok) {
            snprintf(start->error, sizeof start->error, "%s", SDL_GetError());
        }
        start->finished = true;
    }
    start->done.notify_one();
    if (!ok) {
        return;
    }
    present(renderer, texture, frame, width);
    // Closing the window brings a close event and then a quit event: the
    // board is interrupted once, as a second interrupt ends it without its
    // clean-up.
    bool interrupted = false;
    for (;;) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 15)) {
            bool closed = event.type == SDL_QUIT ||
                          (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
            if (closed && !interrupted) {
                interrupted = true;
                kill(getpid(), SIGINT);
            }
            if (event.type == SDL_WINDOWEVENT) {
                frame_dirty = true;  // exposed or resized: draw again
            }
        }
        if (frame_dirty.exchange(false)) {
            present(renderer, texture, frame, width);
        }
    }
}

} // namespace

bool display_sdl_bottom_start(const uint32_t *frame, uint16_t width, uint16_t height, uint32_t zoom_pct,
                              char *error, unsigned error_size) {
    // Without a display server SDL would only try drivers that fail (and
    // complain on standard error) or fall back to drawing nowhere.
    if (getenv("SDL_VIDEODRIVER") == nullptr && getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) {
        snprintf(error, error_size, "neither DISPLAY nor WAYLAND_DISPLAY is set");
        return false;
    }
    // Lives as long as the window thread may look at it.
    static start_state start;
    std::thread(window_thread, frame, width, height, zoom_pct, &start).detach();
    std::unique_lock<std::mutex> hold(start.lock);
    start.done.wait(hold, [] { return start.finished; });
    if (!start.ok) {
        snprintf(error, error_size, "%s", start.error);
    }
    return start.ok;
}

void display_sdl_bottom_lock(void) {
    frame_lock.lock();
}

void display_sdl_bottom_unlock(void) {
    frame_lock.unlock();
}

void display_sdl_bottom_frame_changed(bool blanked) {
    frame_blanked = blanked;
    frame_dirty = true;
}

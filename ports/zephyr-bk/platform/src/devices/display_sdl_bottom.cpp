// The SDL display's window.  Every SDL video call happens on the window
// thread: it creates the window, renderer and texture, then waits for
// events and frame changes, copying the frame into the texture under the
// frame lock and presenting it.  The simulated side meets it only at the
// lock and two atomic flags, so the window never changes simulated time.
//
// The window thread ends, joined, before the process's static destructors
// run (an exit handler registered once the window is up), so it never draws
// with what they destroy.  A window whose X connection is lost (the server
// ended, the client killed) or that another client destroyed ends the board
// as a hang-up does (SIGHUP, status 129) with its clean-up: Xlib's error
// handlers ask for the clean end instead of exiting, and the window thread
// makes no X call after.
#include "platform/src/devices/display_sdl_bottom.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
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

#include "platform/nsi.h"

namespace {

std::mutex frame_lock;
std::atomic<bool> frame_dirty;
std::atomic<bool> frame_blanked{true};
std::atomic<bool> window_stop;    // the process ends: close the window
std::atomic<bool> display_lost;   // the window or its X connection is gone
Window x_window;                  // the window's X id (0 on another video driver)

void end_for_lost_display(void *) {
    nsi_print_warning("brasswick: the display window is gone (its X connection lost, or the window destroyed); "
                      "ending the board\n");
    nsi_request_exit(128 + SIGHUP);
}

void lose_display(void) {
    if (!display_lost.exchange(true)) {
        nsi_end_arm(128 + SIGHUP);
        nsi_host_post(end_for_lost_display, nullptr);
    }
}

struct start_state {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool ok = false;
    char error[256] = "";
};

start_state *starting;               // the start the window thread reports to
std::atomic<bool> x_exit_handled;    // the display's exit handler is in place
std::atomic<bool> window_parked;     // the window thread waits for the process's end

// The connection was lost while the window was being made, before the
// display's exit handler could be set: Xlib would end the process when the
// handler returns, with the board's threads still running.  The window
// thread reports a failed start instead and waits, holding Xlib, for the
// board's clean end (which lose_display asked for).
[[noreturn]] void park_window_thread(void) {
    window_parked = true;
    // The process's end must not run the library's own exit handlers under
    // this thread: it ends without them, after the board's exit hooks.
    nsi_host_thread_stuck();
    {
        std::lock_guard<std::mutex> hold(starting->lock);
        if (!starting->finished) {
            snprintf(starting->error, sizeof starting->error, "the display server went away");
            starting->finished = true;
        }
    }
    starting->done.notify_one();
    for (;;) {
        pause();
    }
}

// An X error (the window destroyed under us, for one) would end the process
// at once through Xlib's default handler.
int on_x_error(Display *, XErrorEvent *) {
    lose_display();
    return 0;
}

// The connection is gone.  Returning into the library over the dead
// connection may crash it (seen in the event wait), so the window thread,
// which makes every call on the display, parks here for the rest of the
// process, which ends without the library's exit handlers.
int on_x_io_error(Display *) {
    lose_display();
    park_window_thread();
}

void on_x_io_exit(Display *, void *) {
}

// On X, the lost display's handlers and the window's destruction by another
// client (seen as its DestroyNotify).
void watch_x_window(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    x_window = info.info.x11.window;
    XSetIOErrorExitHandler(info.info.x11.display, on_x_io_exit, nullptr);
    x_exit_handled = true;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool window_destroyed(const SDL_Event &event) {
    return event.type == SDL_SYSWMEVENT && event.syswm.msg->subsystem == SDL_SYSWM_X11 &&
           event.syswm.msg->msg.x11.event.type == DestroyNotify &&
           event.syswm.msg->msg.x11.event.xdestroywindow.window == x_window;
}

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
    // The window is drawn without GL (the software renderer onto the X11
    // window's own frame buffer): a 320 x 240 frame needs none, and GL's
    // libraries would wait for ever at exit on a lost X connection.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Before the first connection: Xlib's own handlers end the process.
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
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
        renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
        if (renderer != nullptr) {
            SDL_RenderSetLogicalSize(renderer, width, height);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width,
                                        height);
        }
        ok = texture != nullptr;
    }
    if (ok) {
        watch_x_window(window);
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
    while (!window_stop && !display_lost) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 15)) {
            if (window_destroyed(event)) {
                lose_display();
                break;
            }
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
        if (frame_dirty.exchange(false) && !display_lost) {
            present(renderer, texture, frame, width);
        }
    }
    if (!display_lost) {
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

std::thread *window_host;  // never destroyed: joined at exit

void stop_window(void) {
    window_stop = true;
    window_host->join();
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
    starting = &start;
    window_host = new std::thread(window_thread, frame, width, height, zoom_pct, &start);
    std::unique_lock<std::mutex> hold(start.lock);
    start.done.wait(hold, [] { return start.finished; });
    if (!start.ok) {
        snprintf(error, error_size, "%s", start.error);
        if (window_parked) {
            window_host->detach();
        } else {
            window_host->join();
        }
        return false;
    }
    // Registered after SDL and the renderer's libraries registered theirs,
    // so it runs before them.
    atexit(stop_window);
    return true;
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

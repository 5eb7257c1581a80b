// SDL, SDL_image and Xlib, loaded when the board first calls them.
//
// Linked as usual, SDL2 and SDL2_image bring some sixty shared libraries
// (video and sound back ends, image codecs) that the loader maps and
// relocates at every start: most of a start's processor time, paid also by
// a headless board without sound, which never calls SDL.  So the board
// links none of them; the SDL functions its devices call are defined here,
// each resolving the library's own function on its first call.  The
// devices' code calls SDL as it would the linked libraries.
//
// A library that cannot be loaded behaves as SDL failing: the call returns
// SDL's failure value and SDL_GetError tells why, so the window and the
// sound take the paths they take on a host without a display or a sound
// device (headless, earless, with their notice).
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The libraries by their ABI names, the ones a link would record.
enum host_lib { LIB_SDL, LIB_SDL_IMAGE, LIB_X11, N_HOST_LIBS };
const char *const lib_names[N_HOST_LIBS] = {"libSDL2-2.0.so.0", "libSDL2_image-2.0.so.0", "libX11.so.6"};

std::mutex load_lock;
void *handles[N_HOST_LIBS];
bool tried[N_HOST_LIBS];
char lib_error[N_HOST_LIBS][256];  // why a library or one of its functions could not be had
char load_error[256];              // SDL's error while SDL itself cannot be loaded

// The library's function `name`, or null (the reason in lib_error) when
// the library or the function is missing.
void *resolve(host_lib lib, const char *name) {
    std::lock_guard<std::mutex> hold(load_lock);
    if (!tried[lib]) {
        tried[lib] = true;
        handles[lib] = dlopen(lib_names[lib], RTLD_LAZY | RTLD_LOCAL);
        if (handles[lib] == nullptr) {
            snprintf(lib_error[lib], sizeof lib_error[lib], "%s", dlerror());
        }
    }
    void *fn = handles[lib] != nullptr ? dlsym(handles[lib], name) : nullptr;
    if (fn == nullptr && handles[lib] != nullptr) {
        snprintf(lib_error[lib], sizeof lib_error[lib], "%s lacks %s", lib_names[lib], name);
    }
    return fn;
}

bool sdl_loaded(void) {
    std::lock_guard<std::mutex> hold(load_lock);
    return handles[LIB_SDL] != nullptr;
}

// A function that could not be had fails as SDL's own do: its reason is
// what SDL_GetError then tells on this thread, whichever library it lacked
// (SDL's error is per thread and SDL_image reports through it).
void fail_as_sdl(host_lib lib) {
    char why[sizeof lib_error[0]];
    {
        std::lock_guard<std::mutex> hold(load_lock);
        memcpy(why, lib_error[lib], sizeof why);
    }
    SDL_SetError("%s", why);
}

}  // namespace

// One function's stand-in: resolved once (a thread-safe static), then a
// plain indirect call; `fail` is what SDL answers on failure.
#define ON_DEMAND(lib, ret, name, params, args, fail)                                 \
    extern "C" ret name params {                                                      \
        static const auto fn = reinterpret_cast<decltype(&name)>(resolve(lib, #name)); \
        if (fn != nullptr) {                                                          \
            return fn args;                                                           \
        }                                                                             \
        fail_as_sdl(lib);                                                             \
        return fail;                                                                  \
    }
#define ON_DEMAND_VOID(lib, name, params, args)                                       \
    extern "C" void name params {                                                     \
        static const auto fn = reinterpret_cast<decltype(&name)>(resolve(lib, #name)); \
        if (fn != nullptr) {                                                          \
            fn args;                                                                  \
        }                                                                             \
    }

ON_DEMAND(LIB_SDL, int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
ON_DEMAND_VOID(LIB_SDL, SDL_QuitSubSystem, (Uint32 flags), (flags))
ON_DEMAND(LIB_SDL, SDL_bool, SDL_SetHint, (const char *name, const char *value), (name, value), SDL_FALSE)
ON_DEMAND(LIB_SDL, Uint32, SDL_GetTicks, (void), (), 0)
ON_DEMAND_VOID(LIB_SDL, SDL_Delay, (Uint32 ms), (ms))
ON_DEMAND(LIB_SDL, const char *, SDL_GetCurrentVideoDriver, (void), (), nullptr)
ON_DEMAND(LIB_SDL, SDL_Window *, SDL_CreateWindow, (const char *title, int x, int y, int w, int h, Uint32 flags),
          (title, x, y, w, h, flags), nullptr)
ON_DEMAND_VOID(LIB_SDL, SDL_DestroyWindow, (SDL_Window * window), (window))
ON_DEMAND(LIB_SDL, SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo *info), (window, info),
          SDL_FALSE)
ON_DEMAND(LIB_SDL, SDL_Renderer *, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),
          (window, index, flags), nullptr)
ON_DEMAND_VOID(LIB_SDL, SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))
ON_DEMAND(LIB_SDL, int, SDL_RenderSetLogicalSize, (SDL_Renderer * renderer, int w, int h), (renderer, w, h), -1)
ON_DEMAND(LIB_SDL, int, SDL_SetRenderDrawColor, (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),
          (renderer, r, g, b, a), -1)
ON_DEMAND(LIB_SDL, int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer), -1)
ON_DEMAND(LIB_SDL, int, SDL_RenderCopy,
          (SDL_Renderer * renderer, SDL_Texture *texture, const SDL_Rect *srcrect, const SDL_Rect *dstrect),
          (renderer, texture, srcrect, dstrect), -1)
ON_DEMAND_VOID(LIB_SDL, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))
ON_DEMAND(LIB_SDL, SDL_Texture *, SDL_CreateTexture, (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
          (renderer, format, access, w, h), nullptr)
ON_DEMAND_VOID(LIB_SDL, SDL_DestroyTexture, (SDL_Texture * texture), (texture))
ON_DEMAND(LIB_SDL, int, SDL_UpdateTexture, (SDL_Texture * texture, const SDL_Rect *rect, const void *pixels, int pitch),
          (texture, rect, pixels, pitch), -1)
ON_DEMAND(LIB_SDL, int, SDL_WaitEventTimeout, (SDL_Event * event, int timeout), (event, timeout), 0)
ON_DEMAND(LIB_SDL, Uint8, SDL_EventState, (Uint32 type, int state), (type, state), 0)
ON_DEMAND(LIB_SDL, SDL_AudioDeviceID, SDL_OpenAudioDevice,
          (const char *device, int iscapture, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained,
           int allowed_changes),
          (device, iscapture, desired, obtained, allowed_changes), 0)
ON_DEMAND_VOID(LIB_SDL, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))
ON_DEMAND_VOID(LIB_SDL, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))
ON_DEMAND(LIB_SDL, SDL_AudioStatus, SDL_GetAudioDeviceStatus, (SDL_AudioDeviceID dev), (dev), SDL_AUDIO_STOPPED)
ON_DEMAND(LIB_SDL, SDL_Surface *, SDL_CreateRGBSurfaceFrom,
          (void *pixels, int width, int height, int depth, int pitch, Uint32 rmask, Uint32 gmask, Uint32 bmask,
           Uint32 amask),
          (pixels, width, height, depth, pitch, rmask, gmask, bmask, amask), nullptr)
ON_DEMAND_VOID(LIB_SDL, SDL_FreeSurface, (SDL_Surface * surface), (surface))
ON_DEMAND(LIB_SDL, SDL_RWops *, SDL_AllocRW, (void), (), nullptr)
ON_DEMAND_VOID(LIB_SDL, SDL_FreeRW, (SDL_RWops * area), (area))
ON_DEMAND(LIB_X11, XErrorHandler, XSetErrorHandler, (XErrorHandler handler), (handler), nullptr)
ON_DEMAND(LIB_X11, XIOErrorHandler, XSetIOErrorHandler, (XIOErrorHandler handler), (handler), nullptr)
ON_DEMAND_VOID(LIB_X11, XSetIOErrorExitHandler, (Display * display, XIOErrorExitHandler handler, void *user_data),
               (display, handler, user_data))

// SDL_image closes a stream it is to free even when the save fails; so
// does its stand-in when SDL_image is missing (the board's capture stream
// is freed by its close).
extern "C" int IMG_SavePNG_RW(SDL_Surface *surface, SDL_RWops *dst, int freedst) {
    static const auto fn = reinterpret_cast<decltype(&IMG_SavePNG_RW)>(resolve(LIB_SDL_IMAGE, "IMG_SavePNG_RW"));
    if (fn != nullptr) {
        return fn(surface, dst, freedst);
    }
    if (freedst && dst != nullptr) {
        dst->close(dst);
    }
    fail_as_sdl(LIB_SDL_IMAGE);
    return -1;
}

// SDL's error text, or why SDL could not be loaded.
extern "C" const char *SDL_GetError(void) {
    if (!sdl_loaded()) {
        std::lock_guard<std::mutex> hold(load_lock);
        return load_error;
    }
    static const auto fn = reinterpret_cast<decltype(&SDL_GetError)>(resolve(LIB_SDL, "SDL_GetError"));
    return fn != nullptr ? fn() : lib_error[LIB_SDL];
}

// SDL's own is variadic: the text is formatted here and handed over whole.
extern "C" int SDL_SetError(const char *fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    static const auto fn = reinterpret_cast<decltype(&SDL_SetError)>(resolve(LIB_SDL, "SDL_SetError"));
    if (fn != nullptr) {
        return fn("%s", text);
    }
    std::lock_guard<std::mutex> hold(load_lock);
    snprintf(load_error, sizeof load_error, "%s", text);
    return -1;
}

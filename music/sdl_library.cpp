// SDL2 and ALSA loaded at run time, SDL's functions bound by name.
#include "music/sdl_library.h"

#include <dlfcn.h>

namespace dorokan {

namespace {

template <class F>
bool bind(void* library, F& function, const char* name)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

void dropAlsaMessage(const char*, int, const char*, int, const char*, ...)
{
}

} // namespace

// Loaded once and kept for the life of the process: SDL's own threads and handlers may outlive
// any one device.
const Expected<Sdl>& loadSdl()
{
    static const Expected<Sdl> loaded = []() -> Expected<Sdl> {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return fail(QStringLiteral("cannot load SDL2: %1").arg(QString::fromUtf8(dlerror())));
        Sdl sdl;
        const bool all =
            bind(library, sdl.Init, "SDL_Init") && bind(library, sdl.QuitSubSystem, "SDL_QuitSubSystem")
            && bind(library, sdl.SetHint, "SDL_SetHint") && bind(library, sdl.GetHintBoolean, "SDL_GetHintBoolean")
            && bind(library, sdl.GetError, "SDL_GetError") && bind(library, sdl.OpenAudioDevice, "SDL_OpenAudioDevice")
            && bind(library, sdl.CloseAudioDevice, "SDL_CloseAudioDevice")
            && bind(library, sdl.PauseAudioDevice, "SDL_PauseAudioDevice")
            && bind(library, sdl.LockAudioDevice, "SDL_LockAudioDevice")
            && bind(library, sdl.UnlockAudioDevice, "SDL_UnlockAudioDevice")
            && bind(library, sdl.NewAudioStream, "SDL_NewAudioStream")
            && bind(library, sdl.AudioStreamPut, "SDL_AudioStreamPut")
            && bind(library, sdl.TLSCleanup, "SDL_TLSCleanup")
            && bind(library, sdl.AudioStreamGet, "SDL_AudioStreamGet")
            && bind(library, sdl.AudioStreamAvailable, "SDL_AudioStreamAvailable")
            && bind(library, sdl.AudioStreamFlush, "SDL_AudioStreamFlush")
            && bind(library, sdl.AudioStreamClear, "SDL_AudioStreamClear")
            && bind(library, sdl.FreeAudioStream, "SDL_FreeAudioStream");
        if (!all)
            return fail(QStringLiteral("SDL2 lacks a function the music needs: %1").arg(QString::fromUtf8(dlerror())));
        return sdl;
    }();
    return loaded;
}

// Without a sound card ALSA writes its complaints straight to standard error, and SDL offers no
// way to hand it an error handler. SDL loads libasound.so.2 at run time; loading it here first
// gives us the very copy SDL will use, and a handler that drops the messages. The game stays
// quiet either way, as it does whenever the music cannot play.
void quietAlsa()
{
    static void* const alsa = [] {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr) {
            using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
            using SetHandler = int (*)(Handler);
            if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler")))
                set(&dropAlsaMessage);
        }
        return library;
    }();
    (void)alsa;
}

} // namespace dorokan

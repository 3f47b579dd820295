// SDL2 found at run time: the table of the few functions the music calls, loaded once.
#pragma once

#include "core/expected.h"

#include <QString>

#include <SDL.h>

namespace dorokan {

// The functions of SDL the device calls, found in the library at run time.
struct Sdl {
    decltype(&SDL_Init) Init = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_GetHintBoolean) GetHintBoolean = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&SDL_LockAudioDevice) LockAudioDevice = nullptr;
    decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice = nullptr;
    decltype(&SDL_NewAudioStream) NewAudioStream = nullptr;
    decltype(&SDL_AudioStreamPut) AudioStreamPut = nullptr;
    decltype(&SDL_AudioStreamGet) AudioStreamGet = nullptr;
    decltype(&SDL_AudioStreamAvailable) AudioStreamAvailable = nullptr;
    decltype(&SDL_AudioStreamFlush) AudioStreamFlush = nullptr;
    decltype(&SDL_AudioStreamClear) AudioStreamClear = nullptr;
    decltype(&SDL_FreeAudioStream) FreeAudioStream = nullptr;
    decltype(&SDL_TLSCleanup) TLSCleanup = nullptr;

    QString failure(const char* what) const
    {
        return QStringLiteral("%1: %2").arg(QString::fromUtf8(what), QString::fromUtf8(GetError()));
    }
};

// The table, loaded at the first call; the reason where SDL or one of its functions is missing.
const Expected<Sdl>& loadSdl();

// Hands ALSA, which SDL loads, a handler that drops its complaints.
void quietAlsa();

} // namespace dorokan

// A stand-in for SDL 2 that the game loads in its place (LD_LIBRARY_PATH): a sound library whose
// SDL_Init or SDL_OpenAudioDevice never returns, as a broken sound server can leave the real one.
// DOROKAN_FAKE_SDL_HANG names the call that hangs: "init" or "open".
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

bool hangs(const char* call)
{
    const char* which = std::getenv("DOROKAN_FAKE_SDL_HANG");
    return which != nullptr && std::strcmp(which, call) == 0;
}

[[noreturn]] void hang()
{
    for (;;)
        pause();
}

} // namespace

extern "C" {

int SDL_Init(Uint32)
{
    if (hangs("init"))
        hang();
    return 0;
}

void SDL_QuitSubSystem(Uint32)
{
}

SDL_bool SDL_SetHint(const char*, const char*)
{
    return SDL_TRUE;
}

SDL_bool SDL_GetHintBoolean(const char*, SDL_bool value)
{
    return value;
}

const char* SDL_GetError(void)
{
    return "a stand-in for SDL";
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int)
{
    if (hangs("open"))
        hang();
    return 0;
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID)
{
}
void SDL_PauseAudioDevice(SDL_AudioDeviceID, int)
{
}

void SDL_LockAudioDevice(SDL_AudioDeviceID)
{
}

void SDL_UnlockAudioDevice(SDL_AudioDeviceID)
{
}

SDL_AudioStream* SDL_NewAudioStream(SDL_AudioFormat, Uint8, int, SDL_AudioFormat, Uint8, int)
{
    return nullptr;
}

int SDL_AudioStreamPut(SDL_AudioStream*, const void*, int)
{
    return -1;
}

int SDL_AudioStreamGet(SDL_AudioStream*, void*, int)
{
    return -1;
}

int SDL_AudioStreamAvailable(SDL_AudioStream*)
{
    return 0;
}

int SDL_AudioStreamFlush(SDL_AudioStream*)
{
    return -1;
}

void SDL_AudioStreamClear(SDL_AudioStream*)
{
}
void SDL_FreeAudioStream(SDL_AudioStream*)
{
}
void SDL_TLSCleanup(void)
{
}

} // extern "C"

// SDL2's audio behind the sound device: the only file of the game that includes SDL.
#include "music/sdl_device.h"

#include "core/log.h"
#include "music/wave_header.h"

#include <QFile>
#include <QString>

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace dorokan {

namespace {

QString sdlFailure(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(what), QString::fromUtf8(SDL_GetError()));
}

void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

struct LibraryClose {
    void operator()(void* handle) const { dlclose(handle); }
};

// Without a sound card ALSA writes its complaints straight to standard error, and SDL offers no
// way to hand it an error handler. SDL loads libasound.so.2 at run time; loading it here first
// gives us the very copy SDL will use, and a handler that drops the messages. The game stays
// quiet either way, as it does whenever the music cannot play.
void quietAlsa()
{
    static const std::unique_ptr<void, LibraryClose> alsa = [] {
        std::unique_ptr<void, LibraryClose> library(dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL));
        if (library) {
            using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
            using SetHandler = int (*)(Handler);
            if (auto set = reinterpret_cast<SetHandler>(dlsym(library.get(), "snd_lib_error_set_handler")))
                set(&dropAlsaMessage);
        }
        return library;
    }();
}

struct AudioSubsystem {
    AudioSubsystem() = default;
    AudioSubsystem(const AudioSubsystem&) = delete;
    AudioSubsystem& operator=(const AudioSubsystem&) = delete;
    ~AudioSubsystem()
    {
        if (started)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool started = false;
};

struct AudioDevice {
    AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    // Closing waits for the audio thread, so nothing runs the callback afterwards.
    ~AudioDevice()
    {
        if (id != 0)
            SDL_CloseAudioDevice(id);
    }
    SDL_AudioDeviceID id = 0;
};

// Holds the audio thread off while the UI thread changes what it reads.
class DeviceLock {
public:
    explicit DeviceLock(SDL_AudioDeviceID id) : m_id(id) { SDL_LockAudioDevice(m_id); }
    ~DeviceLock() { SDL_UnlockAudioDevice(m_id); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID m_id = 0;
};

struct WaveFree {
    void operator()(Uint8* buffer) const { SDL_FreeWAV(buffer); }
};

constexpr int leadMs = 20;
// Frames a period: 43 ms at 48 kHz. The audio thread wakes once a period, so the longer it is the
// less the music costs at idle; a play or a close is heard within two periods, under 100 ms.
// SDL wants a power of two: its dummy driver rounds the period up but not its buffer.
constexpr Uint16 periodFrames = 2048;

enum class SoundMode : std::uint8_t { Stopped, Playing };

static_assert(std::atomic<SoundMode>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

} // namespace

struct SdlDevice::State {
    // Members are destroyed from the last up: the converter first, then the device, so that the
    // audio thread has stopped before the buffers it reads go, and SDL's audio last of all.
    AudioSubsystem subsystem;
    SDL_AudioSpec output{};
    std::size_t frameBytes = 0;

    // The open wave in the device's format. It is replaced only under the device lock: by the UI
    // thread, or by the converter when it hands over its result.
    std::vector<Uint8> wave;
    bool isOpen = false;
    // The wave is still being converted: nothing can be handed yet, and its length is not known.
    // Guarded by the device lock.
    bool converting = false;
    // How far the wave has been handed to the device, and whether it still is being handed.
    // Written under the device lock; read without it by the mode query.
    std::atomic<std::size_t> position{0};
    std::atomic<SoundMode> mode{SoundMode::Stopped};
    // The wave's length for the quiet time; 0 while it is not known.
    std::atomic<std::size_t> knownBytes{0};

    // What has been handed but not yet heard, kept leadBytes ahead of the output. "stopped" is
    // the answer once the wave's last sample is in here; the loop check's seek and play come
    // about a millisecond later, well before this runs dry, and the play queues the first sample
    // right behind the last with nothing in between.
    std::vector<Uint8> queue;
    std::size_t queueHead = 0;
    std::size_t queueCount = 0;
    std::size_t leadBytes = 0;
    std::size_t periodBytes = 0;

    AudioDevice device;
    // Converts a wave that needs resampling, off the UI thread. Destroyed first: it hands its
    // result over under the device lock.
    std::jthread converter;

    // Resampling a long wave takes up to a tenth of a second, and the window should not wait for
    // it. The converter does the very conversion open() used to do and hands the result over in
    // one piece; until then a play is silent, and the music starts as soon as the wave is ready.
    void startConversion(std::unique_ptr<Uint8, WaveFree> loaded, Uint32 length, SDL_AudioCVT cvt)
    {
        converter = std::jthread([this, loaded = std::move(loaded), length, cvt]() mutable {
            std::vector<Uint8> converted;
            try {
                // SDL works in place and needs len_mult times the input as room; only what it
                // writes is touched, so the room is not cleared first.
                const auto room = static_cast<std::size_t>(length) * static_cast<std::size_t>(cvt.len_mult);
                auto work = std::make_unique_for_overwrite<Uint8[]>(room);
                std::memcpy(work.get(), loaded.get(), length);
                loaded.reset();
                cvt.buf = work.get();
                cvt.len = static_cast<int>(length);
                if (SDL_ConvertAudio(&cvt) == 0) {
                    const std::size_t bytes = static_cast<std::size_t>(cvt.len_cvt) / frameBytes * frameBytes;
                    converted.assign(work.get(), work.get() + bytes);
                } else {
                    qCDebug(lcMusic) << "the wave stays silent:" << sdlFailure("SDL_ConvertAudio");
                }
            } catch (const std::bad_alloc&) {
                // No room to convert: the wave stays empty and the music silent.
                qCDebug(lcMusic) << "the wave stays silent: no room to convert it";
                converted.clear();
            }
            DeviceLock lock(device.id);
            wave.swap(converted);
            converting = false;
            knownBytes.store(wave.size());
        });
    }

    // Returns once no conversion is running.
    void finishConversion()
    {
        if (converter.joinable())
            converter.join();
    }

    // Muted, the wave is still handed on as usual and only what is heard becomes silence.
    std::atomic<bool> muted{false};

    static void SDLCALL feed(void* userdata, Uint8* out, int len)
    {
        auto& state = *static_cast<State*>(userdata);
        Uint8* const start = out;
        auto left = static_cast<std::size_t>(std::max(len, 0));
        while (left > 0) {
            const std::size_t chunk = std::min(left, state.periodBytes);
            state.topUp(state.leadBytes + chunk);
            state.take(out, chunk);
            out += chunk;
            left -= chunk;
        }
        if (state.muted.load(std::memory_order_relaxed))
            std::memset(start, state.output.silence, static_cast<std::size_t>(std::max(len, 0)));
    }

    void topUp(std::size_t target)
    {
        // While the wave is being converted there is nothing to hand yet: the play stays on and
        // is silent until the converted wave arrives.
        while (!converting && queueCount < target
               && mode.load(std::memory_order_relaxed) == SoundMode::Playing) {
            const std::size_t from = position.load(std::memory_order_relaxed);
            const std::size_t tail = (queueHead + queueCount) % queue.size();
            const std::size_t n = std::min({target - queueCount, wave.size() - from, queue.size() - tail});
            std::memcpy(queue.data() + tail, wave.data() + from, n);
            queueCount += n;
            position.store(from + n, std::memory_order_relaxed);
            if (from + n >= wave.size())
                mode.store(SoundMode::Stopped, std::memory_order_release);
        }
    }

    void take(Uint8* out, std::size_t n)
    {
        const std::size_t heard = std::min(n, queueCount);
        const std::size_t first = std::min(heard, queue.size() - queueHead);
        std::memcpy(out, queue.data() + queueHead, first);
        std::memcpy(out + first, queue.data(), heard - first);
        queueHead = (queueHead + heard) % queue.size();
        queueCount -= heard;
        // Nothing left to hear: silence until the music is started again.
        std::memset(out + heard, output.silence, n - heard);
    }
};

Expected<std::unique_ptr<SdlDevice>> SdlDevice::create()
{
    quietAlsa();
    // SDL's own SIGINT and SIGTERM handlers would turn Ctrl-C into an event nobody reads. A
    // refusal only means the environment already set the hint, which is then what counts.
    if (!SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1")
        && !SDL_GetHintBoolean(SDL_HINT_NO_SIGNAL_HANDLERS, SDL_FALSE))
        return fail(sdlFailure("SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS)"));

    auto state = std::make_unique<State>();
    if (SDL_Init(SDL_INIT_AUDIO) != 0)
        return fail(sdlFailure("SDL_Init(SDL_INIT_AUDIO)"));
    state->subsystem.started = true;

    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = periodFrames;
    wanted.callback = &State::feed;
    wanted.userdata = state.get();
    state->device.id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &state->output, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (state->device.id == 0)
        return fail(sdlFailure("SDL_OpenAudioDevice"));

    const SDL_AudioSpec& output = state->output;
    state->frameBytes = static_cast<std::size_t>(SDL_AUDIO_BITSIZE(output.format) / 8) * output.channels;
    if (state->frameBytes == 0 || output.freq <= 0 || output.size == 0)
        return fail(QStringLiteral("SDL_OpenAudioDevice: the device gave an unusable format"));
    // The lead must outlast one period of the device, or a wave's end could be heard before the
    // loop check has had its chance to queue the start behind it.
    const std::size_t leadFrames = static_cast<std::size_t>(output.freq) * leadMs / 1000;
    state->periodBytes = output.size;
    state->leadBytes = std::max(leadFrames * state->frameBytes, state->periodBytes);
    state->queue.assign(state->leadBytes + state->periodBytes, output.silence);

    // Opened devices start paused; from here on the callback runs and plays silence.
    SDL_PauseAudioDevice(state->device.id, 0);
    return std::make_unique<SdlDevice>(std::move(state));
}

SdlDevice::SdlDevice(std::unique_ptr<State> state) : m_state(std::move(state)) {}

SdlDevice::~SdlDevice() = default;

Expected<std::monostate> SdlDevice::open(const std::string& utf8Path)
{
    close();
    {
        // The one reader decides what can be played, for the replay tool and the checker too.
        QFile wave(QString::fromUtf8(utf8Path.data(), static_cast<qsizetype>(utf8Path.size())));
        if (!wave.open(QIODevice::ReadOnly))
            return fail(wave.errorString());
        if (const Expected<WaveHeader> header = readWaveHeader(wave); !header)
            return fail(header.error());
    }
    SDL_RWops* file = SDL_RWFromFile(utf8Path.c_str(), "rb");
    if (file == nullptr)
        return fail(sdlFailure("SDL_RWFromFile"));
    SDL_AudioSpec fileFormat{};
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    // The loader closes the file itself, whether or not it succeeds.
    if (SDL_LoadWAV_RW(file, 1, &fileFormat, &buffer, &length) == nullptr)
        return fail(sdlFailure("SDL_LoadWAV_RW"));
    std::unique_ptr<Uint8, WaveFree> loaded(buffer);

    const SDL_AudioSpec& output = m_state->output;
    SDL_AudioCVT cvt{};
    const int needed = SDL_BuildAudioCVT(&cvt, fileFormat.format, fileFormat.channels, fileFormat.freq,
                                         output.format, output.channels, output.freq);
    if (needed < 0)
        return fail(sdlFailure("SDL_BuildAudioCVT"));
    // Converted once, from open on, so the audio thread only ever copies. A wave already in the
    // device's format is simply copied; anything else goes to the converter.
    const bool convert = needed != 0 && length > 0;
    std::vector<Uint8> wave;
    if (!convert)
        wave.assign(loaded.get(), loaded.get() + length / m_state->frameBytes * m_state->frameBytes);

    {
        DeviceLock lock(m_state->device.id);
        m_state->wave.swap(wave);
        m_state->position.store(0);
        m_state->mode.store(SoundMode::Stopped);
        m_state->isOpen = true;
        m_state->converting = convert;
        m_state->knownBytes.store(m_state->wave.size());
    }
    if (convert)
        m_state->startConversion(std::move(loaded), length, cvt);
    return std::monostate{};
}

void SdlDevice::close()
{
    // A conversion still running would hand its wave over after the close.
    m_state->finishConversion();
    std::vector<Uint8> old;
    {
        DeviceLock lock(m_state->device.id);
        m_state->mode.store(SoundMode::Stopped);
        m_state->position.store(0);
        m_state->wave.swap(old);
        m_state->knownBytes.store(0);
        m_state->isOpen = false;
        // Closing stops the sound at once, the queued lead included.
        m_state->queueHead = 0;
        m_state->queueCount = 0;
    }
}

void SdlDevice::play()
{
    DeviceLock lock(m_state->device.id);
    // Only a wave with samples in it goes to the converter, so one still converting has some to play.
    State& state = *m_state;
    if (state.isOpen && (state.converting || state.position.load() < state.wave.size())) {
        state.mode.store(SoundMode::Playing);
        // Queued now rather than at the next period, so that after the loop check's restart the
        // wave's start lies right behind its end even when the wave is shorter than a period.
        state.topUp(state.queue.size());
    }
}

void SdlDevice::seekToStart()
{
    // What is already queued plays out: a seek and play at the end of the wave must follow the
    // last sample directly.
    DeviceLock lock(m_state->device.id);
    m_state->mode.store(SoundMode::Stopped);
    m_state->position.store(0);
}

std::string_view SdlDevice::mode() const noexcept
{
    return m_state->mode.load(std::memory_order_acquire) == SoundMode::Playing ? "playing" : "stopped";
}

void SdlDevice::setMuted(bool muted)
{
    m_state->muted.store(muted, std::memory_order_relaxed);
}

std::int64_t SdlDevice::quietMs() const noexcept
{
    const State& state = *m_state;
    const std::size_t known = state.knownBytes.load(std::memory_order_relaxed);
    const std::size_t position = state.position.load(std::memory_order_relaxed);
    if (state.mode.load(std::memory_order_acquire) != SoundMode::Playing || known <= position)
        return 0;
    // The audio thread hands the rest a period at a time, and may hand two periods at once to
    // catch up; the stop cannot come before all but two periods of it have been heard.
    const double bytesPerMs = static_cast<double>(state.output.freq) * static_cast<double>(state.frameBytes) / 1000.0;
    const double left = static_cast<double>(known - position) - 2.0 * static_cast<double>(state.periodBytes);
    constexpr double marginMs = 10;
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(left / bytesPerMs - marginMs));
}

std::span<const std::uint8_t> SdlDevice::samples() const
{
    m_state->finishConversion();
    return {m_state->wave.data(), m_state->wave.size()};
}

int SdlDevice::frameBytes() const
{
    return static_cast<int>(m_state->frameBytes);
}

} // namespace dorokan

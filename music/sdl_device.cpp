// SDL2's audio behind the sound device: the only file of the game that speaks to SDL. SDL is
// loaded at run time, on a thread of its own, so that its libraries and its start do not delay
// the window; the header gives the types, a table the few functions used.
#include "music/sdl_device.h"

#include "core/log.h"
#include "music/wave_header.h"

#include <QFile>
#include <QString>

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace dorokan {

namespace {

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

template <class F>
bool bind(void* library, F& function, const char* name)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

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

void dropAlsaMessage(const char*, int, const char*, int, const char*, ...)
{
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

constexpr int leadMs = 20;
// Frames a period: 43 ms at 48 kHz. The audio thread wakes once a period, so the longer it is the
// less the music costs at idle; a play or a close is heard within two periods, under 100 ms.
// SDL wants a power of two: its dummy driver rounds the period up but not its buffer.
constexpr Uint16 periodFrames = 2048;
// What one hand-over may read of the file at most. A wave at an absurd rate plays as noise
// with gaps, but never holds the audio thread, or the UI thread waiting on it, for long.
constexpr std::size_t readBudgetBytes = 1 << 20;

enum class SoundMode : std::uint8_t { Stopped, Playing, NotReady };

static_assert(std::atomic<SoundMode>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// G.711 expansion to 16 bits, as SDL's own wave loader does it.
std::int16_t expandALaw(std::uint8_t code)
{
    const std::uint8_t flipped = code ^ 0x55;
    std::int32_t mantissa = (flipped & 0x0f) << 4 | 0x08;
    const int exponent = (flipped & 0x70) >> 4;
    if (exponent > 0)
        mantissa |= 0x100;
    if (exponent > 1)
        mantissa <<= exponent - 1;
    return static_cast<std::int16_t>(code & 0x80 ? mantissa : -mantissa);
}

std::int16_t expandMuLaw(std::uint8_t code)
{
    const std::uint8_t flipped = static_cast<std::uint8_t>(~code);
    const int exponent = (flipped >> 4) & 0x07;
    const std::int32_t step = 4 << (exponent + 1);
    const std::int32_t magnitude = (0x80 << exponent) + step * (flipped & 0x0f) + step / 2 - 132;
    return static_cast<std::int16_t>(flipped & 0x80 ? -magnitude : magnitude);
}

// One wave's sound read from its file and converted to the output's format through SDL's audio
// stream, a piece at a time: only a few periods of it are ever in memory.
class WaveStream {
public:
    WaveStream(const WaveHeader& header, const QString& path) : m_header(header), m_file(path) {}
    WaveStream(const WaveStream&) = delete;
    WaveStream& operator=(const WaveStream&) = delete;
    ~WaveStream()
    {
        if (m_stream != nullptr)
            m_sdl->FreeAudioStream(m_stream);
    }

    // Takes over fd, a descriptor of the wave's file, which it closes.
    Expected<std::monostate> openFile(int fd)
    {
        // Unbuffered: reads go straight into our own buffers, which never grow.
        if (fd < 0 || !m_file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            return fail(m_file.errorString());
        }
        return std::monostate{};
    }

    // The conversion to the output's format; made once SDL and the output are up.
    Expected<std::monostate> connect(const Sdl& sdl, const SDL_AudioSpec& output)
    {
        m_sdl = &sdl;
        SDL_AudioFormat from = AUDIO_S16SYS;
        switch (m_header.encoding) {
        case WaveEncoding::Pcm:
            from = m_header.bitsPerSample == 8 ? AUDIO_U8 : m_header.bitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_S32LSB;
            break;
        case WaveEncoding::Float:
            from = AUDIO_F32LSB;
            break;
        case WaveEncoding::ALaw:
        case WaveEncoding::MuLaw:
            from = AUDIO_S16SYS;
            break;
        }
        m_stream =
            m_sdl->NewAudioStream(from, static_cast<Uint8>(m_header.channels), static_cast<int>(m_header.sampleRate),
                                  output.format, output.channels, output.freq);
        if (m_stream == nullptr)
            return fail(m_sdl->failure("SDL_NewAudioStream"));
        m_outputFrame = static_cast<std::size_t>(SDL_AUDIO_BITSIZE(output.format) / 8) * output.channels;
        m_inputFrame = static_cast<std::size_t>(SDL_AUDIO_BITSIZE(from) / 8) * m_header.channels;
        m_silence = from == AUDIO_U8 ? 0x80 : 0;
        // SDL 2's stream keeps the last few hundred frames of a resampled wave back even when it
        // is flushed. Silence put after the sound pushes them out, and the pass ends where
        // converting the whole wave at once ends: its frames times the ratio of the rates.
        const std::uint64_t inputFrames = m_header.dataBytes / m_header.blockAlign;
        m_passBytes = inputFrames * static_cast<std::uint64_t>(output.freq) / m_header.sampleRate * m_outputFrame;
        m_paddingFrames = static_cast<std::size_t>(std::clamp<std::uint64_t>(m_header.sampleRate / 10, 4096, 16384));
        // As many frames a put as make about a period of output, so that a slow wave is not
        // blown up in one piece.
        const auto frames =
            std::uint64_t{periodFrames} / 2 * m_header.sampleRate / static_cast<std::uint64_t>(output.freq);
        m_chunkFrames = static_cast<std::size_t>(std::clamp<std::uint64_t>(frames, 1, 4096));
        m_raw.resize(m_chunkFrames * m_header.blockAlign);
        if (m_header.bitsPerSample == 24 || m_header.encoding == WaveEncoding::ALaw
            || m_header.encoding == WaveEncoding::MuLaw)
            m_wide.resize(m_chunkFrames * m_header.channels * 4);
        rewind();
        return std::monostate{};
    }

    bool connected() const { return m_stream != nullptr; }

    // Back to the first sample; what the stream still held is dropped.
    void rewind()
    {
        m_read = 0;
        m_padded = 0;
        m_handed = 0;
        m_flushed = false;
        if (m_stream != nullptr)
            m_sdl->AudioStreamClear(m_stream);
        // A file that cannot seek has nothing more to give.
        if (!m_file.seek(static_cast<qint64>(m_header.dataOffset)))
            m_read = m_header.dataBytes;
    }

    // Hands up to n bytes (whole output frames) into out; fewer at the end of the wave, and
    // when this hand-over has read its budget.
    std::size_t take(Uint8* out, std::size_t n, std::size_t budget)
    {
        std::size_t got = 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_passBytes - std::min(m_handed, m_passBytes)));
        n -= n % m_outputFrame;
        std::size_t readNow = 0;
        while (got < n) {
            const int available = m_sdl->AudioStreamAvailable(m_stream);
            if (available > 0) {
                std::size_t k = std::min(n - got, static_cast<std::size_t>(available));
                k -= k % m_outputFrame;
                const int gotNow = k > 0 ? m_sdl->AudioStreamGet(m_stream, out + got, static_cast<int>(k)) : 0;
                if (gotNow <= 0)
                    break;
                got += static_cast<std::size_t>(gotNow);
            } else if (m_read < m_header.dataBytes) {
                if (readNow >= budget)
                    break;
                readNow += putChunk();
            } else if (m_padded < m_paddingFrames) {
                if (readNow >= budget)
                    break;
                readNow += putSilence();
            } else if (!m_flushed) {
                m_sdl->AudioStreamFlush(m_stream);
                m_flushed = true;
            } else {
                break;
            }
        }
        m_handed += got;
        return got;
    }

    // Everything has been handed over.
    bool finished() const
    {
        return m_stream != nullptr
               && (m_handed >= m_passBytes
                   || (m_read >= m_header.dataBytes && m_padded >= m_paddingFrames && m_flushed
                       && m_sdl->AudioStreamAvailable(m_stream) <= 0));
    }

    std::uint64_t bytesLeft() const { return m_header.dataBytes - std::min(m_read, m_header.dataBytes); }
    std::uint64_t byteRate() const { return m_header.byteRate(); }

private:
    // Puts one piece of the silence after the sound into the stream; returns its bytes.
    std::size_t putSilence()
    {
        const std::size_t frames = std::min(m_chunkFrames, m_paddingFrames - m_padded);
        const std::size_t bytes = frames * m_inputFrame;
        if (m_wide.size() < bytes)
            m_wide.resize(bytes);
        std::memset(m_wide.data(), m_silence, bytes);
        if (m_sdl->AudioStreamPut(m_stream, m_wide.data(), static_cast<int>(bytes)) != 0)
            m_padded = m_paddingFrames;
        m_padded += frames;
        return bytes;
    }

    // Reads one piece of the file and puts it into the stream; returns the bytes read.
    std::size_t putChunk()
    {
        const std::size_t frames = static_cast<std::size_t>(
            std::min<std::uint64_t>(m_chunkFrames, (m_header.dataBytes - m_read) / m_header.blockAlign));
        const qint64 want = static_cast<qint64>(frames * m_header.blockAlign);
        const qint64 n = m_file.read(reinterpret_cast<char*>(m_raw.data()), want);
        if (n != want) {
            // The file shrank or could not be read: the wave ends here.
            m_read = m_header.dataBytes;
            return 0;
        }
        m_read += static_cast<std::uint64_t>(n);
        const std::size_t samples = frames * m_header.channels;
        const void* data = m_raw.data();
        int bytes = static_cast<int>(n);
        if (m_header.bitsPerSample == 24) {
            // SDL has no 24-bit format: each sample goes to the top of 32 bits.
            for (std::size_t i = 0; i < samples; ++i) {
                m_wide[i * 4] = 0;
                std::memcpy(&m_wide[i * 4 + 1], &m_raw[i * 3], 3);
            }
            data = m_wide.data();
            bytes = static_cast<int>(samples * 4);
        } else if (m_header.encoding == WaveEncoding::ALaw || m_header.encoding == WaveEncoding::MuLaw) {
            const bool aLaw = m_header.encoding == WaveEncoding::ALaw;
            for (std::size_t i = 0; i < samples; ++i) {
                const std::int16_t s = aLaw ? expandALaw(m_raw[i]) : expandMuLaw(m_raw[i]);
                std::memcpy(&m_wide[i * 2], &s, 2);
            }
            data = m_wide.data();
            bytes = static_cast<int>(samples * 2);
        }
        if (m_sdl->AudioStreamPut(m_stream, data, bytes) != 0)
            m_read = m_header.dataBytes;
        return static_cast<std::size_t>(n);
    }

    const Sdl* m_sdl = nullptr;
    WaveHeader m_header;
    QFile m_file;
    SDL_AudioStream* m_stream = nullptr;
    std::size_t m_outputFrame = 1;
    std::size_t m_inputFrame = 1;
    std::size_t m_chunkFrames = 1;
    std::size_t m_paddingFrames = 0;
    std::size_t m_padded = 0;
    std::uint64_t m_passBytes = 0;
    std::uint64_t m_handed = 0;
    std::uint8_t m_silence = 0;
    std::vector<Uint8> m_raw;
    std::vector<Uint8> m_wide;
    std::uint64_t m_read = 0;
    bool m_flushed = false;
};

// Reads the header with the one wave reader, and opens the file for the stream.
Expected<std::unique_ptr<WaveStream>> openWave(const std::string& utf8Path)
{
    const QString path = QString::fromUtf8(utf8Path.data(), static_cast<qsizetype>(utf8Path.size()));
    // The stream reads the very file the header was read from.
    int fd = -1;
    const Expected<WaveHeader> header = readWaveFile(utf8Path, &fd);
    if (!header)
        return fail(header.error());
    auto wave = std::make_unique<WaveStream>(*header, path);
    if (auto opened = wave->openFile(fd); !opened)
        return fail(opened.error());
    return wave;
}

} // namespace

struct SdlDevice::State {
    // Guards everything below that is not atomic; the audio thread takes it for each period.
    std::mutex lock;
    // Known once SDL is loaded; a wave opened before then is connected to the output when it is up.
    const Sdl* sdl = nullptr;
    bool subsystemStarted = false;
    SDL_AudioDeviceID id = 0;
    SDL_AudioSpec output{};
    std::size_t frameBytes = 0;
    std::size_t periodBytes = 0;
    std::size_t leadBytes = 0;
    // The output is up, or has failed for good (failure says why).
    bool up = false;
    bool failed = false;
    QString failure;

    std::unique_ptr<WaveStream> wave;
    std::atomic<SoundMode> mode{SoundMode::Stopped};
    // What is left of the wave to hand over, in its own bytes, and its bytes a second: the
    // quiet time, read without the lock.
    std::atomic<std::uint64_t> bytesLeft{0};
    // Muted, the wave is still handed on as usual and only what is heard becomes silence.
    std::atomic<bool> muted{false};
    std::atomic<std::uint64_t> byteRate{0};

    // What has been handed but not yet heard, kept leadBytes ahead of the output. "stopped" is
    // the answer once the wave's last sample is in here; the loop check's seek and play come
    // about a millisecond later, well before this runs dry, and the play queues the first sample
    // right behind the last with nothing in between.
    std::vector<Uint8> queue;
    std::size_t queueHead = 0;
    std::size_t queueCount = 0;

    // Brings SDL up. Declared last, so that it has finished before anything else goes.
    std::jthread starter;

    ~State()
    {
        if (starter.joinable())
            starter.join();
        // Closing waits for the audio thread, so nothing runs the callback afterwards.
        if (id != 0)
            sdl->CloseAudioDevice(id);
        wave.reset();
        if (subsystemStarted)
            sdl->QuitSubSystem(SDL_INIT_AUDIO);
    }

    void bringUp()
    {
        quietAlsa();
        const Expected<Sdl>& loaded = loadSdl();
        if (!loaded) {
            giveUp(loaded.error());
            return;
        }
        const Sdl& sdl = *loaded;
        {
            std::lock_guard guard(lock);
            this->sdl = &sdl;
        }
        // SDL's own SIGINT and SIGTERM handlers would turn Ctrl-C into an event nobody reads. A
        // refusal only means the environment already set the hint, which is then what counts.
        if (!sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1")
            && !sdl.GetHintBoolean(SDL_HINT_NO_SIGNAL_HANDLERS, SDL_FALSE)) {
            giveUp(sdl.failure("SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS)"));
            return;
        }
        if (sdl.Init(SDL_INIT_AUDIO) != 0) {
            giveUp(sdl.failure("SDL_Init(SDL_INIT_AUDIO)"));
            return;
        }
        subsystemStarted = true;

        SDL_AudioSpec wanted{};
        wanted.freq = 48000;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 2;
        wanted.samples = periodFrames;
        wanted.callback = &State::feed;
        wanted.userdata = this;
        SDL_AudioSpec got{};
        const SDL_AudioDeviceID opened = sdl.OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_ANY_CHANGE);
        if (opened == 0) {
            giveUp(sdl.failure("SDL_OpenAudioDevice"));
            return;
        }
        const std::size_t frame = static_cast<std::size_t>(SDL_AUDIO_BITSIZE(got.format) / 8) * got.channels;
        if (frame == 0 || got.freq <= 0 || got.size == 0 || got.size % frame != 0) {
            sdl.CloseAudioDevice(opened);
            giveUp(QStringLiteral("SDL_OpenAudioDevice: the device gave an unusable format"));
            return;
        }
        {
            std::lock_guard guard(lock);
            id = opened;
            output = got;
            frameBytes = frame;
            // The lead must outlast one period of the device, or a wave's end could be heard
            // before the loop check has had its chance to queue the start behind it.
            periodBytes = got.size;
            leadBytes = std::max(static_cast<std::size_t>(got.freq) * leadMs / 1000 * frame, periodBytes);
            queue.assign(leadBytes + periodBytes, got.silence);
            if (wave && !wave->connect(sdl, output)) {
                wave.reset();
                mode.store(SoundMode::Stopped);
            }
            up = true;
            if (mode.load() == SoundMode::Playing)
                topUp(queue.size());
        }
        // Opened devices start paused; from here on the callback runs.
        sdl.PauseAudioDevice(opened, 0);
    }

    void giveUp(QString reason)
    {
        qCDebug(lcMusic) << "no sound device:" << reason;
        std::lock_guard guard(lock);
        failed = true;
        failure = std::move(reason);
        wave.reset();
        mode.store(SoundMode::NotReady);
    }

    static void SDLCALL feed(void* userdata, Uint8* out, int len)
    {
        auto& state = *static_cast<State*>(userdata);
        std::lock_guard guard(state.lock);
        Uint8* const start = out;
        auto left = static_cast<std::size_t>(std::max(len, 0));
        while (left > 0) {
            const std::size_t chunk = std::min(left, state.periodBytes);
            state.topUp(state.leadBytes + chunk);
            state.drain(out, chunk);
            out += chunk;
            left -= chunk;
        }
        if (state.muted.load(std::memory_order_relaxed))
            std::memset(start, state.output.silence, static_cast<std::size_t>(std::max(len, 0)));
    }

    // Called with the lock held.
    void topUp(std::size_t target)
    {
        std::size_t budget = readBudgetBytes;
        while (up && wave && queueCount < target && mode.load(std::memory_order_relaxed) == SoundMode::Playing) {
            const std::size_t tail = (queueHead + queueCount) % queue.size();
            const std::size_t room = std::min(target - queueCount, queue.size() - tail);
            const std::size_t got = wave->take(queue.data() + tail, room, budget);
            queueCount += got;
            bytesLeft.store(wave->bytesLeft(), std::memory_order_relaxed);
            // "stopped" as soon as the last sample is queued, not a period later.
            if (wave->finished()) {
                mode.store(SoundMode::Stopped, std::memory_order_release);
                break;
            }
            if (got < room)
                break;
            budget = budget > got ? budget - got : 0;
        }
    }

    void drain(Uint8* out, std::size_t n)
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

SdlDevice::SdlDevice() : m_state(std::make_unique<State>())
{
}

SdlDevice::~SdlDevice() = default;

void SdlDevice::start()
{
    if (!m_state->starter.joinable())
        m_state->starter = std::jthread([state = m_state.get()] {
            state->bringUp();
            // SDL keeps its error text per thread and frees it only for threads of its own.
            if (const Expected<Sdl>& loaded = loadSdl())
                loaded->TLSCleanup();
        });
}

Expected<std::monostate> SdlDevice::waitUntilStarted()
{
    if (m_state->starter.joinable())
        m_state->starter.join();
    std::lock_guard guard(m_state->lock);
    if (m_state->failed)
        return fail(m_state->failure);
    if (!m_state->up)
        return fail(QStringLiteral("the sound device was not started"));
    return std::monostate{};
}

Expected<std::unique_ptr<SdlDevice>> SdlDevice::create()
{
    auto device = std::make_unique<SdlDevice>();
    device->start();
    if (auto started = device->waitUntilStarted(); !started)
        return fail(started.error());
    return device;
}

Expected<std::monostate> SdlDevice::open(const std::string& utf8Path)
{
    close();
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->failed)
            return fail(m_state->failure);
    }
    // The header is read on the caller's thread: it decides at once whether the wave can play.
    auto wave = openWave(utf8Path);
    if (!wave)
        return fail(wave.error());
    std::lock_guard guard(m_state->lock);
    State& state = *m_state;
    if (state.failed)
        return fail(state.failure);
    if (state.up) {
        if (auto connected = (*wave)->connect(*state.sdl, state.output); !connected)
            return fail(connected.error());
    }
    state.wave = std::move(*wave);
    state.bytesLeft.store(state.wave->bytesLeft());
    state.byteRate.store(state.wave->byteRate());
    state.mode.store(SoundMode::Stopped);
    return std::monostate{};
}

void SdlDevice::close()
{
    std::unique_ptr<WaveStream> old;
    std::lock_guard guard(m_state->lock);
    State& state = *m_state;
    if (state.mode.load() != SoundMode::NotReady)
        state.mode.store(SoundMode::Stopped);
    old.swap(state.wave);
    state.bytesLeft.store(0);
    // Closing stops the sound at once, the queued lead included.
    state.queueHead = 0;
    state.queueCount = 0;
}

void SdlDevice::play()
{
    std::lock_guard guard(m_state->lock);
    State& state = *m_state;
    if (state.failed || !state.wave)
        return;
    if (state.up && state.wave->finished())
        return;
    state.mode.store(SoundMode::Playing);
    // Queued now rather than at the next period, so that after the loop check's restart the
    // wave's start lies right behind its end even when the wave is shorter than a period.
    state.topUp(state.queue.size());
}

void SdlDevice::seekToStart()
{
    // What is already queued plays out: a seek and play at the end of the wave must follow the
    // last sample directly.
    std::lock_guard guard(m_state->lock);
    State& state = *m_state;
    if (state.failed)
        return;
    state.mode.store(SoundMode::Stopped);
    if (state.wave) {
        state.wave->rewind();
        state.bytesLeft.store(state.wave->bytesLeft());
    }
}

std::string_view SdlDevice::mode() const noexcept
{
    switch (m_state->mode.load(std::memory_order_acquire)) {
    case SoundMode::Playing:
        return "playing";
    case SoundMode::NotReady:
        return "not ready";
    case SoundMode::Stopped:
        break;
    }
    return "stopped";
}

std::int64_t SdlDevice::quietMs() const noexcept
{
    const State& state = *m_state;
    if (state.mode.load(std::memory_order_acquire) != SoundMode::Playing)
        return 0;
    const std::uint64_t rate = state.byteRate.load(std::memory_order_relaxed);
    const std::uint64_t left = state.bytesLeft.load(std::memory_order_relaxed);
    if (rate == 0 || left == 0)
        return 0;
    // The audio thread hands the rest a period at a time and may hand two at once to catch up,
    // so the stop cannot come before all but two periods and a margin of it have been heard.
    constexpr std::int64_t periodMs = periodFrames * 1000 / 48000 + 1;
    constexpr std::int64_t marginMs = 10;
    const auto leftMs = static_cast<std::int64_t>(static_cast<double>(left) * 1000.0 / static_cast<double>(rate));
    return std::max<std::int64_t>(0, leftMs - 2 * periodMs - marginMs);
}

void SdlDevice::setMuted(bool muted)
{
    m_state->muted.store(muted, std::memory_order_relaxed);
}

int SdlDevice::frameBytes() const
{
    std::lock_guard guard(m_state->lock);
    return static_cast<int>(m_state->frameBytes);
}

Expected<std::vector<std::uint8_t>> SdlDevice::convertWhole(const std::string& utf8Path)
{
    SDL_AudioSpec output{};
    {
        std::lock_guard guard(m_state->lock);
        if (!m_state->up)
            return fail(QStringLiteral("the sound device is not up"));
        output = m_state->output;
    }
    auto wave = openWave(utf8Path);
    if (!wave)
        return fail(wave.error());
    if (auto connected = (*wave)->connect(*m_state->sdl, output); !connected)
        return fail(connected.error());
    std::vector<std::uint8_t> all;
    std::array<Uint8, 16384> piece{};
    while (true) {
        const std::size_t got = (*wave)->take(piece.data(), piece.size(), SIZE_MAX);
        all.insert(all.end(), piece.data(), piece.data() + got);
        if (got < piece.size() - piece.size() % static_cast<std::size_t>(m_state->frameBytes))
            break;
    }
    return all;
}

} // namespace dorokan

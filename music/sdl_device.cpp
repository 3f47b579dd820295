// SDL2's audio behind the sound device: with music/sdl_library.* and music/wave_stream.*, the
// only code of the game that speaks to SDL. SDL is loaded at run time, on a thread of its own, so
// that its libraries and its start do not delay the window; the header gives the types, a table
// the few functions used.
#include "music/sdl_device.h"

#include "core/log.h"
#include "music/null_device.h"
#include "music/sdl_library.h"
#include "music/wave_header.h"
#include "music/wave_stream.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace dorokan {

namespace {

constexpr int leadMs = 20;
// Beyond a period and the server's buffer, the lead gives the loop check this long to answer a
// pass's end: its restart comes from the UI thread, which a busy machine can keep waiting.
constexpr int restartSlackMs = 80;
// The longest server buffer the lead follows; past it a player's setting costs only memory.
constexpr std::int64_t serverBufferCapMs = 2000;

// What the player or askServersForRestfulBuffers() asked the sound servers to buffer, in ms:
// PULSE_LATENCY_MSEC, or PIPEWIRE_LATENCY as frames over a rate ("9600/48000"); 0 when neither
// is set or readable.
std::int64_t serverBufferMs()
{
    std::int64_t ms = 0;
    bool ok = false;
    const std::int64_t pulse = qEnvironmentVariable("PULSE_LATENCY_MSEC").trimmed().toLongLong(&ok);
    if (ok && pulse > 0)
        ms = pulse;
    const QStringList pipewire = qEnvironmentVariable("PIPEWIRE_LATENCY").split(QLatin1Char('/'));
    if (pipewire.size() == 2) {
        bool framesOk = false;
        bool rateOk = false;
        const std::int64_t frames = pipewire[0].trimmed().toLongLong(&framesOk);
        const std::int64_t rate = pipewire[1].trimmed().toLongLong(&rateOk);
        if (framesOk && rateOk && frames > 0 && rate > 0 && frames < serverBufferCapMs * rate)
            ms = std::max(ms, frames * 1000 / rate);
    }
    return std::min(ms, serverBufferCapMs);
}
// Frames a period at the output's rate: the largest power of two that lasts at most 100 ms (93 ms
// at 44.1 kHz, 85 ms at 48 kHz). The audio thread wakes once a period, so the longer it is the
// less the music costs at idle; a play or a close is heard within two periods, under 200 ms.
// SDL wants a power of two: its dummy driver rounds the period up but not its buffer.
// A wave shorter than four such periods has periods of a quarter of its length at most, so that
// its first pass fills the lead before the loop check's restarts must: the first play finds the
// queue empty.
Uint16 periodFramesAt(int rate, std::uint64_t waveFrames)
{
    std::uint64_t frames = 64;
    while (frames < 32768 && frames * 2 <= static_cast<std::uint64_t>(rate / 10) && frames * 2 <= waveFrames / 4)
        frames *= 2;
    return static_cast<Uint16>(frames);
}

// What one hand-over may read of the file at most. A wave at an absurd rate plays as noise
// with gaps, but never holds the audio thread, or the UI thread waiting on it, for long.
constexpr std::size_t readBudgetBytes = 1 << 20;

enum class SoundMode : std::uint8_t { Stopped, Playing };

static_assert(std::atomic<SoundMode>::is_always_lock_free);
static_assert(std::atomic<SoundDevice*>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

} // namespace

struct SdlDevice::State {
    State() { passEnd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

    // Guards everything below that is not atomic; the audio thread takes it for each period.
    std::mutex lock;
    // Wakes the sound thread when a wave asks for the output or the device is to end, and
    // whoever waits for the sound thread's progress.
    std::condition_variable changed;
    // Known once SDL is loaded and started; a wave opened before the output is up is connected to
    // it when it is.
    const Sdl* sdl = nullptr;
    bool subsystemStarted = false;
    // The format the first wave asked the output for, once one has.
    std::optional<SDL_AudioSpec> wanted;
    std::uint64_t wantedFrames = 0;
    SDL_AudioDeviceID id = 0;
    SDL_AudioSpec output{};
    std::size_t frameBytes = 0;
    std::size_t periodBytes = 0;
    std::size_t leadBytes = 0;
    std::atomic<std::int64_t> periodMs{0};
    // The server's buffer, which it may take from the audio thread at once.
    std::atomic<std::int64_t> serverBufferMsNow{0};
    // The output is up, or has failed for good (failure says why).
    bool up = false;
    bool failed = false;
    QString failure;
    bool quitting = false;
    bool done = false;

    std::unique_ptr<WaveStream> wave;
    std::atomic<SoundMode> mode{SoundMode::Stopped};
    // Once SDL or the output has failed for good, the game has no sound: the device is then the
    // silent one, which refuses every open with the reason, and silent points at it. Set once,
    // under the lock; read without it on every tick.
    std::optional<NullSoundDevice> silentDevice;
    std::atomic<SoundDevice*> silent{nullptr};
    // What is left of the wave to hand over, in its own bytes, and its bytes a second: the
    // quiet time, read without the lock.
    std::atomic<std::uint64_t> bytesLeft{0};
    // Muted, the wave is still handed on as usual and only what is heard becomes silence.
    std::atomic<bool> muted{false};
    std::atomic<std::uint64_t> byteRate{0};
    // The last pass ended without reading a single frame: the wave has no sound to give (cut
    // short under the game, or unreadable), so a restart would end as soon.
    std::atomic<bool> silentStop{false};
    // Readable once a pass that had sound has ended, so that the game wakes for the restart.
    int passEnd = -1;

    // What has been handed but not yet heard, kept leadBytes ahead of the output. "stopped" is
    // the answer once the wave's last sample is in here; the loop check's seek and play come
    // about a millisecond later, well before this runs dry, and the play queues the first sample
    // right behind the last with nothing in between.
    std::vector<Uint8> queue;
    std::size_t queueHead = 0;
    std::size_t queueCount = 0;

    // Brings SDL up, opens the output and at the end closes both. Declared last, so that it has
    // finished before anything else goes.
    std::thread soundThread;

    ~State()
    {
        {
            std::lock_guard guard(lock);
            quitting = true;
        }
        changed.notify_all();
        if (soundThread.joinable())
            soundThread.join();
        wave.reset();
        if (passEnd >= 0)
            ::close(passEnd);
    }

    // The sound thread: everything of SDL but the commands happens here, so that no SDL call
    // that is slow, or never returns, holds the window.
    void run()
    {
        quietAlsa();
        const Expected<Sdl>& loaded = loadSdl();
        if (!loaded) {
            giveUp(loaded.error());
            return;
        }
        const Sdl& sdl = *loaded;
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
        std::unique_lock held(lock);
        this->sdl = &sdl;
        subsystemStarted = true;
        changed.notify_all();
        // The output is opened in the first wave's own format, so that SDL converts nothing
        // where the system takes it as it is (the sound servers take any rate and channels).
        changed.wait(held, [this] { return quitting || wanted.has_value(); });
        if (!quitting) {
            const SDL_AudioSpec asked = *wanted;
            const std::uint64_t frames = wantedFrames;
            held.unlock();
            openOutput(sdl, asked, frames);
            held.lock();
        }
        changed.wait(held, [this] { return quitting; });
        const SDL_AudioDeviceID opened = id;
        held.unlock();
        // Closing waits for the audio thread, so nothing runs the callback afterwards.
        if (opened != 0)
            sdl.CloseAudioDevice(opened);
        sdl.QuitSubSystem(SDL_INIT_AUDIO);
    }

    void openOutput(const Sdl& sdl, SDL_AudioSpec wantedSpec, std::uint64_t waveFrames)
    {
        wantedSpec.samples = periodFramesAt(wantedSpec.freq, waveFrames);
        wantedSpec.callback = &State::feed;
        wantedSpec.userdata = this;
        SDL_AudioSpec got{};
        const SDL_AudioDeviceID opened = openNearest(sdl, wantedSpec, waveFrames, got);
        if (opened == 0) {
            giveUp(sdl.failure("SDL_OpenAudioDevice"));
            return;
        }
        // The device's lock is held from here to the unpause. SDL's audio thread runs from the
        // open on and writes a period of silence for every turn it finds the device paused: one
        // that came while the queue was being filled would put a period of silence before the
        // music's first sample. Held, the thread waits, and its first period is the callback's.
        sdl.LockAudioDevice(opened);
        const std::size_t frame = static_cast<std::size_t>(SDL_AUDIO_BITSIZE(got.format) / 8) * got.channels;
        if (frame == 0 || got.freq <= 0 || got.size == 0 || got.size % frame != 0) {
            sdl.UnlockAudioDevice(opened);
            sdl.CloseAudioDevice(opened);
            giveUp(QStringLiteral("SDL_OpenAudioDevice: the device gave an unusable format"));
            return;
        }
        qCDebug(lcMusic).noquote() << QStringLiteral("output: %1 Hz, %2 channels, format 0x%3, %4 frames a period")
                                          .arg(got.freq)
                                          .arg(got.channels)
                                          .arg(got.format, 4, 16, QLatin1Char('0'))
                                          .arg(got.samples);
        {
            std::lock_guard guard(lock);
            id = opened;
            output = got;
            frameBytes = frame;
            // The lead must outlast what the output can take before the loop check has queued
            // the start behind a wave's end, or the seam is heard as silence: one period of the
            // device, and the server's whole buffer on top, which a server with room in it takes
            // at once (the audio thread then runs several periods back to back), and the UI
            // thread's time to answer. A lead of one period alone left 24 to 86 ms of silence at
            // a seam through a private PulseAudio on a busy machine.
            periodBytes = got.size;
            periodMs.store(static_cast<std::int64_t>(got.size / frame) * 1000 / got.freq + 1);
            const std::int64_t serverMs = serverBufferMs();
            const auto slackBytes =
                static_cast<std::size_t>(static_cast<std::int64_t>(got.freq) * (serverMs + restartSlackMs) / 1000
                                         * static_cast<std::int64_t>(frame));
            leadBytes = std::max(static_cast<std::size_t>(got.freq) * leadMs / 1000 * frame, periodBytes) + slackBytes;
            serverBufferMsNow.store(serverMs);
            queue.assign(leadBytes + periodBytes, got.silence);
            if (wave && !wave->connect(sdl, output)) {
                wave.reset();
                mode.store(SoundMode::Stopped);
            }
            up = true;
            if (mode.load() == SoundMode::Playing)
                topUp(queue.size());
        }
        changed.notify_all();
        // Opened devices start paused; from here on the callback runs.
        sdl.PauseAudioDevice(opened, 0);
        sdl.UnlockAudioDevice(opened);
    }

    // The output in the format asked for or, where the server refuses it (PulseAudio and
    // PipeWire's pulse layer take neither 5 nor 7 channels through SDL, nor a rate above theirs),
    // in the nearest it takes: the channels of a common layout, then stereo at a common rate,
    // then 16-bit stereo. The wave's stream converts to whichever opens, as SDL maps channels.
    SDL_AudioDeviceID openNearest(const Sdl& sdl, const SDL_AudioSpec& asked, std::uint64_t waveFrames,
                                  SDL_AudioSpec& got)
    {
        const int common = static_cast<int>(commonRateFor(static_cast<std::uint32_t>(asked.freq)));
        const std::array<std::array<int, 3>, 4> tries{{
            {asked.freq, asked.channels, asked.format},
            {asked.freq, commonChannelsFor(asked.channels), asked.format},
            {common, 2, asked.format},
            {common, 2, AUDIO_S16SYS},
        }};
        for (std::size_t i = 0; i < tries.size(); ++i) {
            const auto [freq, channels, format] = tries[i];
            if (i > 0 && tries[i] == tries[i - 1])
                continue;
            SDL_AudioSpec trying = asked;
            trying.freq = freq;
            trying.channels = static_cast<Uint8>(channels);
            trying.format = static_cast<SDL_AudioFormat>(format);
            trying.samples = periodFramesAt(freq, waveFrames * static_cast<std::uint64_t>(freq)
                                                      / static_cast<std::uint64_t>(std::max(asked.freq, 1)));
            if (const SDL_AudioDeviceID opened =
                    sdl.OpenAudioDevice(nullptr, 0, &trying, &got, SDL_AUDIO_ALLOW_ANY_CHANGE))
                return opened;
            qCDebug(lcMusic).noquote() << QStringLiteral("the output refused %1 Hz, %2 channels, format 0x%3: %4")
                                              .arg(freq)
                                              .arg(channels)
                                              .arg(format, 4, 16, QLatin1Char('0'))
                                              .arg(QString::fromUtf8(sdl.GetError()));
        }
        return 0;
    }

    void giveUp(QString reason, bool aboutTheDriver = true)
    {
        // Said once, as the game runs on silent: what failed, and how to choose another driver.
        const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
        if (aboutTheDriver)
            qCInfo(lcMusic).noquote() << "no sound:" << reason << "- the game runs silent; SDL_AUDIODRIVER"
                                      << (driver.isNull()
                                              ? QStringLiteral("is not set")
                                              : QStringLiteral("is \"%1\"").arg(QString::fromLocal8Bit(driver)))
                                      << "and names the driver SDL is to use (pulseaudio, pipewire, alsa, ...)";
        else
            qCInfo(lcMusic).noquote() << "no sound:" << reason << "- the game runs silent";
        {
            std::lock_guard guard(lock);
            failed = true;
            failure = std::move(reason);
            wave.reset();
            mode.store(SoundMode::Stopped);
            silentDevice.emplace(failure);
            silent.store(&*silentDevice, std::memory_order_release);
        }
        changed.notify_all();
    }

    // The first wave picks the output's format: its own, as far as SDL takes it, at a rate that
    // the server resamples cheaply (a rate it would need a table of megabytes for is converted
    // here).
    void askFor(const WaveStream& w)
    {
        if (wanted)
            return;
        SDL_AudioSpec own{};
        own.freq = static_cast<int>(outputRateFor(w.header().sampleRate));
        own.format = w.sdlFormat();
        own.channels = static_cast<Uint8>(w.header().channels);
        wanted = own;
        wantedFrames = w.header().dataBytes / w.header().blockAlign * copiesPerRound(w.header());
        changed.notify_all();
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
        else if (state.output.format == AUDIO_F32SYS)
            // The server mixes our floats into every other program's sound as they are: a
            // resampler's or a channel mix's overshoot past full scale stops here.
            keepFloatBytesInRange(start, static_cast<std::size_t>(std::max(len, 0)));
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
                const bool silent = wave->readThisPass() == 0;
                silentStop.store(silent, std::memory_order_relaxed);
                mode.store(SoundMode::Stopped, std::memory_order_release);
                if (!silent && passEnd >= 0) {
                    const std::uint64_t one = 1;
                    (void)!::write(passEnd, &one, sizeof one);
                }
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

    // Until the sound thread has got as far as pred says, or has given up; with the lock held.
    template <class Pred>
    void waitFor(std::unique_lock<std::mutex>& held, Pred pred)
    {
        changed.wait(held, [&] { return failed || done || pred(); });
    }
};

SdlDevice::SdlDevice() : m_state(std::make_unique<State>())
{
}

SdlDevice::~SdlDevice() = default;

void SdlDevice::start()
{
    State& state = *m_state;
    if (state.soundThread.joinable())
        return;
    if (state.failed)
        return;
    try {
        state.soundThread = std::thread([&state] {
            state.run();
            // SDL keeps its error text per thread and frees it only for threads of its own.
            if (const Expected<Sdl>& loaded = loadSdl())
                loaded->TLSCleanup();
            {
                std::lock_guard guard(state.lock);
                state.done = true;
            }
            state.changed.notify_all();
        });
    } catch (const std::system_error& e) {
        // Out of threads (RLIMIT_NPROC, or the system's own limit): the game runs silent, as it
        // does without a sound driver, and says so once.
        state.giveUp(QStringLiteral("cannot start the sound thread: %1").arg(QString::fromLocal8Bit(e.what())), false);
        std::lock_guard guard(state.lock);
        state.done = true;
    }
}

Expected<std::monostate> SdlDevice::waitUntilStarted()
{
    std::unique_lock held(m_state->lock);
    State& state = *m_state;
    if (state.failed)
        return fail(state.failure);
    if (!state.soundThread.joinable())
        return fail(QStringLiteral("the sound device was not started"));
    state.waitFor(held, [&] { return state.subsystemStarted && (!state.wanted || state.up); });
    if (state.failed)
        return fail(state.failure);
    if (!state.subsystemStarted || (state.wanted && !state.up))
        return fail(QStringLiteral("the sound device has ended"));
    return std::monostate{};
}

bool SdlDevice::endWithin(std::chrono::milliseconds limit)
{
    State& state = *m_state;
    std::unique_lock held(state.lock);
    state.quitting = true;
    state.changed.notify_all();
    if (!state.soundThread.joinable())
        return true;
    return state.changed.wait_for(held, limit, [&] { return state.done; });
}

void SdlDevice::askServersForRestfulBuffers()
{
    // SDL asks a server for one period's buffer, and the server then asks for more a quarter of
    // that at a time: SDL's audio thread, and the server, woke 38 times a second at a page end
    // where the game itself sleeps. A buffer of 200 ms lets both sleep; a play, a close or a
    // mute is still heard within a quarter of a second. What the player has set stands.
    if (qEnvironmentVariableIsEmpty("PULSE_LATENCY_MSEC")) {
        qputenv("PULSE_LATENCY_MSEC", "200");
        // PipeWire's PulseAudio service grants the buffer but asks for more at every cycle of its
        // graph, 23 times a second at most, however long the buffer is: it takes the smallest
        // request from the client's own properties, and 70 ms at a time lets SDL's thread sleep
        // between two or three cycles, the rest of the 200 ms still held ahead. PulseAudio
        // itself ignores the property. A player's own properties stand, and one of theirs for
        // the request wins.
        QByteArray props = qgetenv("PULSE_PROP");
        if (!props.contains("pulse.min.req")) {
            props += QByteArray(props.trimmed().isEmpty() ? "" : " ") + "pulse.min.req='3360/48000'";
            qputenv("PULSE_PROP", props);
        }
    }
    if (qEnvironmentVariableIsEmpty("PIPEWIRE_LATENCY"))
        qputenv("PIPEWIRE_LATENCY", "9600/48000");
}

namespace {

// The silent device, once there is no sound; null while there may be.
SoundDevice* silentOf(const SdlDevice::State& state) noexcept
{
    return state.silent.load(std::memory_order_acquire);
}

} // namespace

Expected<std::monostate> SdlDevice::open(const std::string& utf8Path)
{
    close();
    if (SoundDevice* none = silentOf(*m_state))
        return none->open(utf8Path);
    // The header is read on the caller's thread: it decides at once whether the wave can play.
    auto wave = openWave(utf8Path);
    if (!wave)
        return fail(wave.error());
    std::lock_guard guard(m_state->lock);
    State& state = *m_state;
    if (state.failed)
        return state.silentDevice->open(utf8Path);
    if (state.up) {
        if (auto connected = (*wave)->connect(*state.sdl, state.output); !connected)
            return fail(connected.error());
    } else {
        state.askFor(**wave);
    }
    state.wave = std::move(*wave);
    state.bytesLeft.store(state.wave->bytesLeft());
    state.byteRate.store(state.wave->byteRate());
    state.silentStop.store(false);
    state.mode.store(SoundMode::Stopped);
    return std::monostate{};
}

void SdlDevice::close()
{
    if (SoundDevice* none = silentOf(*m_state)) {
        none->close();
        return;
    }
    std::unique_ptr<WaveStream> old;
    std::lock_guard guard(m_state->lock);
    State& state = *m_state;
    state.mode.store(SoundMode::Stopped);
    old.swap(state.wave);
    state.bytesLeft.store(0);
    state.silentStop.store(false);
    // Closing stops the sound at once, the queued lead included.
    state.queueHead = 0;
    state.queueCount = 0;
}

void SdlDevice::play()
{
    if (SoundDevice* none = silentOf(*m_state)) {
        none->play();
        return;
    }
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
    if (SoundDevice* none = silentOf(*m_state)) {
        none->seekToStart();
        return;
    }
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
    if (const SoundDevice* none = silentOf(*m_state))
        return none->mode();
    return m_state->mode.load(std::memory_order_acquire) == SoundMode::Playing ? "playing" : "stopped";
}

std::int64_t SdlDevice::quietMs() const noexcept
{
    const State& state = *m_state;
    if (const SoundDevice* none = silentOf(state))
        return none->quietMs();
    if (state.mode.load(std::memory_order_acquire) != SoundMode::Playing)
        return 0;
    const std::uint64_t rate = state.byteRate.load(std::memory_order_relaxed);
    const std::uint64_t left = state.bytesLeft.load(std::memory_order_relaxed);
    if (rate == 0 || left == 0)
        return 0;
    // The audio thread hands the rest a period at a time and may hand two at once to catch up,
    // or as much as the server's buffer has room for, so the stop cannot come before all but
    // two periods, that buffer and a margin of it have been heard.
    // Before the output is up nothing is handed, and the wave's whole length is left.
    constexpr std::int64_t marginMs = 10;
    const std::int64_t periodMs = std::max<std::int64_t>(state.periodMs.load(std::memory_order_relaxed), 100);
    const auto leftMs = static_cast<std::int64_t>(static_cast<double>(left) * 1000.0 / static_cast<double>(rate));
    const std::int64_t serverMs = state.serverBufferMsNow.load(std::memory_order_relaxed);
    return std::max<std::int64_t>(0, leftMs - 2 * periodMs - serverMs - marginMs);
}

bool SdlDevice::stoppedSilent() const noexcept
{
    const State& state = *m_state;
    if (const SoundDevice* none = silentOf(state))
        return none->stoppedSilent();
    return state.mode.load(std::memory_order_acquire) == SoundMode::Stopped
           && state.silentStop.load(std::memory_order_relaxed);
}

int SdlDevice::passEndFd() const noexcept
{
    return m_state->passEnd;
}

void SdlDevice::setMuted(bool muted)
{
    m_state->muted.store(muted, std::memory_order_relaxed);
}

} // namespace dorokan

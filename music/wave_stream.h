// One wave's sound read from its file and converted to the output's format through SDL's audio
// stream, a piece at a time.
#pragma once

#include "core/expected.h"
#include "music/sdl_library.h"
#include "music/wave_header.h"

#include <QFile>
#include <QString>

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace dorokan {

// A play lasts one round of at least this long: a wave shorter than that plays as many copies of
// itself, one after another in the one conversion, as make it up. A 1-frame wave is then a steady
// sound and not a click train, and the device stops, the loop check wakes and restarts it about
// once a round whatever the wave's length, not once a wave: the restarts a wave gets from the
// loop check are a round's, and what is heard is the wave again and again without a seam.
constexpr std::uint64_t roundMs = 1000;
// A wave of up to this many bytes is read from its file once a round, its further copies in the
// round from memory; a longer one that is still shorter than a round is read again for each.
constexpr std::uint64_t heldWaveBytes = 1 << 20;

// How many copies of the wave make up one round.
std::uint64_t copiesPerRound(const WaveHeader& header);

// A-law and mu-law samples widened to 16 bits.
std::int16_t expandALaw(std::uint8_t code);
std::int16_t expandMuLaw(std::uint8_t code);
// Float samples within full scale in place, however the bytes happen to be aligned.
void keepFloatBytesInRange(Uint8* bytes, std::size_t n);

// One wave's sound read from its file and converted to the output's format through SDL's audio
// stream, a piece at a time: only a few periods of it are ever in memory.
class WaveStream {
public:
    WaveStream(const WaveHeader& header, const QString& path)
        : m_header(header), m_file(path), m_copies(copiesPerRound(header)), m_roundBytes(header.dataBytes * m_copies)
    {
    }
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

    // The wave's samples as SDL takes them: 24-bit widened to 32, A-law and mu-law expanded.
    SDL_AudioFormat sdlFormat() const
    {
        switch (m_header.encoding) {
        case WaveEncoding::Pcm:
            return m_header.bitsPerSample == 8 ? AUDIO_U8 : m_header.bitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_S32LSB;
        case WaveEncoding::Float:
            return AUDIO_F32LSB;
        case WaveEncoding::ALaw:
        case WaveEncoding::MuLaw:
            break;
        }
        return AUDIO_S16SYS;
    }
    const WaveHeader& header() const { return m_header; }

    // The conversion to the output's format; made once SDL and the output are up.
    Expected<std::monostate> connect(const Sdl& sdl, const SDL_AudioSpec& output)
    {
        m_sdl = &sdl;
        const SDL_AudioFormat from = sdlFormat();
        m_stream =
            m_sdl->NewAudioStream(from, static_cast<Uint8>(m_header.channels), static_cast<int>(m_header.sampleRate),
                                  output.format, output.channels, output.freq);
        if (m_stream == nullptr)
            return fail(m_sdl->failure("SDL_NewAudioStream"));
        m_outputFrame = static_cast<std::size_t>(SDL_AUDIO_BITSIZE(output.format) / 8) * output.channels;
        // As many frames a put as make about half a period of output, so that a slow wave is not
        // blown up in one piece.
        const auto frames =
            std::uint64_t{output.samples} / 2 * m_header.sampleRate / static_cast<std::uint64_t>(output.freq);
        m_chunkFrames = static_cast<std::size_t>(std::clamp<std::uint64_t>(frames, 1, 4096));
        // SDL 2's stream resamples each put on its own and rounds the frames it makes, so a put
        // whose frames do not make a whole number at the output's rate moves the sound by a
        // fraction of a frame: a small step. So where the rates differ every put is a whole
        // number of the smallest run of frames that does (147 at 44.1 kHz to 48 kHz), and the
        // frames left at the end of a pass wait for the next pass's first to make a whole put.
        m_resampled = m_header.sampleRate != static_cast<std::uint32_t>(output.freq);
        if (m_resampled) {
            const std::uint64_t run =
                m_header.sampleRate
                / std::gcd(std::uint64_t{m_header.sampleRate}, static_cast<std::uint64_t>(output.freq));
            // A rate with no short run (44,101 Hz) is left to the rounding.
            if (run <= 65536)
                m_chunkFrames = static_cast<std::size_t>(std::max<std::uint64_t>(1, (frames + run / 2) / run) * run);
        }
        m_pending = 0;
        m_raw.resize(m_chunkFrames * m_header.blockAlign);
        if (m_copies > 1 && m_header.dataBytes <= heldWaveBytes)
            m_held.resize(m_header.dataBytes);
        if (m_header.bitsPerSample == 24 || m_header.encoding == WaveEncoding::ALaw
            || m_header.encoding == WaveEncoding::MuLaw)
            m_wide.resize(m_chunkFrames * m_header.channels * 4);
        rewind();
        return std::monostate{};
    }

    bool connected() const { return m_stream != nullptr; }
    // Back to the first sample. At the end of a pass the conversion goes on as it stands: the
    // frames it still holds back from the pass's end (a resampler looks ahead) come out followed
    // by the next pass's first, as one continuous sound with no silence and no step between.
    // From the middle of a pass, what it held is dropped.
    void rewind()
    {
        if (m_stream != nullptr && m_read > 0 && m_read < m_roundBytes) {
            m_sdl->AudioStreamClear(m_stream);
            m_pending = 0;
        }
        m_read = 0;
        m_readThisPass = 0;
        // A file that cannot seek has nothing more to give.
        if (!m_file.seek(static_cast<qint64>(m_header.dataOffset)))
            m_read = m_roundBytes;
    }

    // Hands up to n bytes (whole output frames) into out; fewer at the end of the pass, and
    // when this hand-over has read its budget.
    std::size_t take(Uint8* out, std::size_t n, std::size_t budget)
    {
        std::size_t got = 0;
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
            } else if (m_read < m_roundBytes) {
                if (readNow >= budget)
                    break;
                readNow += putChunk();
            } else {
                break;
            }
        }
        return got;
    }

    // The pass is over: all of it has gone into the conversion and all that came out is handed.
    bool finished() const
    {
        return m_stream != nullptr && m_read >= m_roundBytes && m_sdl->AudioStreamAvailable(m_stream) <= 0;
    }
    // Bytes of sound read from the file in this pass so far. A pass that read none had nothing
    // to give; one that read some may still have handed nothing yet, where a resampler holds
    // the start of a short wave back until more comes.
    std::uint64_t readThisPass() const { return m_readThisPass; }

    std::uint64_t bytesLeft() const { return m_roundBytes - std::min(m_read, m_roundBytes); }
    std::uint64_t byteRate() const { return m_header.byteRate(); }

private:
    // Reads one piece of the round and puts it into the stream; returns the bytes read. The
    // round's first copy comes from the file; a short wave's further copies from what that one
    // read, a longer wave's from the file again.
    std::size_t putChunk()
    {
        std::size_t total = 0;
        while (m_pending < m_chunkFrames && m_read < m_roundBytes) {
            const std::uint64_t inCopy = m_read % m_header.dataBytes;
            const bool first = m_read < m_header.dataBytes;
            const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(
                m_chunkFrames - m_pending, (m_header.dataBytes - inCopy) / m_header.blockAlign));
            const std::size_t want = frames * m_header.blockAlign;
            Uint8* const into = m_raw.data() + m_pending * m_header.blockAlign;
            if (!first && !m_held.empty()) {
                std::memcpy(into, m_held.data() + inCopy, want);
            } else {
                const qint64 n = m_file.read(reinterpret_cast<char*>(into), static_cast<qint64>(want));
                if (n != static_cast<qint64>(want)) {
                    // The file shrank or could not be read: the wave ends here.
                    m_read = m_roundBytes;
                    break;
                }
                if (first && !m_held.empty())
                    std::memcpy(m_held.data() + inCopy, into, want);
            }
            m_read += want;
            m_readThisPass += want;
            m_pending += frames;
            total += want;
            // At the end of a copy the next one starts, in the file too unless it is held.
            if (m_read % m_header.dataBytes == 0 && m_read < m_roundBytes && m_held.empty()
                && !m_file.seek(static_cast<qint64>(m_header.dataOffset)))
                m_read = m_roundBytes;
        }
        if (m_pending == 0 || (m_resampled && m_pending < m_chunkFrames && m_read >= m_roundBytes))
            return total;
        putPending();
        return total;
    }

    // Converts the frames gathered in m_raw and puts them into the stream.
    void putPending()
    {
        const std::size_t frames = std::exchange(m_pending, 0);
        const std::size_t samples = frames * m_header.channels;
        const void* data = m_raw.data();
        int bytes = static_cast<int>(frames * m_header.blockAlign);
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
        } else if (m_header.encoding == WaveEncoding::Float) {
            // A NaN let into the conversion would stay in its resampler's memory and silence the
            // rest of the wave; an infinity would be spread over the frames around it.
            keepFloatBytesInRange(m_raw.data(), samples * 4);
        }
        if (m_sdl->AudioStreamPut(m_stream, data, bytes) != 0)
            m_read = m_roundBytes;
    }

    const Sdl* m_sdl = nullptr;
    WaveHeader m_header;
    QFile m_file;
    SDL_AudioStream* m_stream = nullptr;
    std::size_t m_outputFrame = 1;
    std::size_t m_chunkFrames = 1;
    // Frames read into m_raw and not yet put.
    std::size_t m_pending = 0;
    bool m_resampled = false;
    std::vector<Uint8> m_raw;
    std::vector<Uint8> m_wide;
    // Copies of the wave one after another make one round, which is what a play plays to its
    // stop; m_read counts the round's bytes. A short wave is held here once its round's first
    // copy is read.
    std::uint64_t m_copies = 1;
    std::uint64_t m_roundBytes = 0;
    std::vector<Uint8> m_held;
    std::uint64_t m_read = 0;
    std::uint64_t m_readThisPass = 0;
};

// Reads the header with the one wave reader, and opens the file for the stream.
Expected<std::unique_ptr<WaveStream>> openWave(const std::string& utf8Path);

} // namespace dorokan

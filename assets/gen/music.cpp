// Plays a night-time tune in a Japanese five-note scale on a plucked voice, a bass and a drum.
#include "assets/gen/music.h"

#include "assets/wave/wave_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace dorokan::assetgen {
namespace {

static_assert(sampleRate * 60 % beatsPerMinute == 0, "a beat must be a whole number of samples");

constexpr int eighth = samplesPerBeat / 2;
constexpr int barEighths = 8;
constexpr int bars = loopBeats / 4;

struct Note {
    int midi = 0; // 0 is a rest
    int eighths = 1;
};

// A, B flat, D, E and F: the miyako-bushi scale, four phrases of four bars, the last one falling
// back to the low A on which the first begins.
// clang-format off
constexpr std::array melody{
    Note{64, 1}, Note{65, 1}, Note{69, 2}, Note{65, 1}, Note{64, 1}, Note{62, 2},
    Note{64, 3}, Note{65, 1}, Note{64, 2}, Note{0, 2},
    Note{69, 1}, Note{70, 1}, Note{74, 2}, Note{70, 1}, Note{69, 1}, Note{65, 2},
    Note{64, 6}, Note{0, 2},

    Note{64, 1}, Note{65, 1}, Note{69, 2}, Note{65, 1}, Note{64, 1}, Note{62, 2},
    Note{64, 3}, Note{65, 1}, Note{69, 2}, Note{70, 2},
    Note{69, 1}, Note{65, 1}, Note{64, 2}, Note{62, 1}, Note{64, 1}, Note{58, 2},
    Note{57, 6}, Note{0, 2},

    Note{74, 2}, Note{76, 1}, Note{74, 1}, Note{70, 2}, Note{69, 2},
    Note{70, 1}, Note{74, 1}, Note{76, 2}, Note{77, 2}, Note{76, 2},
    Note{74, 1}, Note{70, 1}, Note{69, 2}, Note{65, 1}, Note{69, 1}, Note{70, 2},
    Note{69, 6}, Note{0, 2},

    Note{64, 1}, Note{65, 1}, Note{69, 2}, Note{65, 1}, Note{64, 1}, Note{62, 2},
    Note{64, 3}, Note{65, 1}, Note{64, 2}, Note{62, 2},
    Note{58, 1}, Note{62, 1}, Note{64, 2}, Note{65, 1}, Note{64, 1}, Note{62, 2},
    Note{57, 4}, Note{0, 4},
};
// clang-format on

constexpr int melodyEighths()
{
    int total = 0;
    for (const Note& note : melody)
        total += note.eighths;
    return total;
}
static_assert(melodyEighths() == bars * barEighths, "the melody must fill the loop exactly");

// The bass root of every bar (A2, D3, B flat 2); the fifth above it follows on the third beat.
constexpr std::array<int, bars> bassRoots{45, 45, 50, 45, 45, 45, 50, 45, 50, 50, 46, 45, 45, 45, 50, 45};

double frequency(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Everything is added into the loop modulo its length, so a note that rings past the end sounds
// on at the start: the seam is then no different from any other point of the loop.
class Loop {
public:
    explicit Loop(int length) : m_samples(static_cast<std::size_t>(length), 0.0) {}

    void add(long long at, double value)
    {
        const auto length = static_cast<long long>(m_samples.size());
        m_samples[static_cast<std::size_t>(((at % length) + length) % length)] += value;
    }

    std::vector<double>& samples() { return m_samples; }

private:
    std::vector<double> m_samples;
};

// The attack and the release both start and end at zero, so no note begins or ends with a jump.
double envelope(int i, int length, double decaySeconds)
{
    constexpr int attack = sampleRate * 4 / 1000;
    constexpr int release = sampleRate * 40 / 1000;
    const double t = static_cast<double>(i) / sampleRate;
    double level = std::exp(-t / decaySeconds);
    if (i < attack)
        level *= static_cast<double>(i) / attack;
    const int left = length - i;
    if (left < release)
        level *= 0.5 - 0.5 * std::cos(std::numbers::pi * left / release);
    return level;
}

void pluck(Loop& loop, long long start, int length, double hz, double volume, int partials, double decaySeconds)
{
    for (int i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double value = 0;
        for (int k = 1; k <= partials; ++k) {
            // Higher partials die away sooner, which is what makes it sound plucked.
            const double fade = std::exp(-t * (k - 1) * 3.0);
            value += std::sin(2 * std::numbers::pi * hz * k * t) * fade / k;
        }
        loop.add(start + i, value * volume * envelope(i, length, decaySeconds));
    }
}

void drum(Loop& loop, long long start, double volume)
{
    const int length = sampleRate * 45 / 100;
    double phase = 0;
    for (int i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double hz = 55 + 60 * std::exp(-t / 0.05);
        phase += 2 * std::numbers::pi * hz / sampleRate;
        loop.add(start + i, std::sin(phase) * volume * envelope(i, length, 0.12));
    }
}

// Two hard wooden sticks struck together, the night watch's clapper.
void clapper(Loop& loop, long long start, double volume)
{
    const int length = sampleRate * 70 / 1000;
    for (int i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double value =
            std::sin(2 * std::numbers::pi * 1860 * t) + 0.6 * std::sin(2 * std::numbers::pi * 2990 * t);
        loop.add(start + i, value * volume * envelope(i, length, 0.014));
    }
}

} // namespace

std::vector<qint16> composeLoop()
{
    const int length = loopBeats * samplesPerBeat;
    Loop loop(length);

    long long at = 0;
    for (const Note& note : melody) {
        const int duration = note.eighths * eighth;
        if (note.midi != 0)
            pluck(loop, at, duration + eighth / 2, frequency(note.midi), 0.32, 6, 0.45);
        at += duration;
    }

    for (int bar = 0; bar < bars; ++bar) {
        const long long barStart = static_cast<long long>(bar) * 4 * samplesPerBeat;
        const int root = bassRoots[static_cast<std::size_t>(bar)];
        pluck(loop, barStart, 2 * samplesPerBeat, frequency(root), 0.34, 3, 0.7);
        pluck(loop, barStart + 2 * samplesPerBeat, 2 * samplesPerBeat, frequency(root + 7), 0.26, 3, 0.7);
        drum(loop, barStart, 0.55);
        if (bar % 2 == 1) {
            drum(loop, barStart + 2 * samplesPerBeat, 0.3);
            clapper(loop, barStart + 3 * samplesPerBeat + eighth, 0.18);
        }
    }

    // A sine that starts and ends at zero within an envelope still leaves a trace of offset;
    // taking the mean out keeps the speaker centred, and being constant it leaves the seam alone.
    std::vector<double>& mix = loop.samples();
    double mean = 0;
    for (const double v : mix)
        mean += v;
    mean /= static_cast<double>(mix.size());
    double peak = 1e-9;
    for (double& v : mix) {
        v -= mean;
        peak = std::max(peak, std::abs(v));
    }
    const double gain = 0.8 * 32767 / peak;
    std::vector<qint16> samples;
    samples.reserve(mix.size());
    for (const double v : mix)
        samples.push_back(static_cast<qint16>(std::lround(std::clamp(v * gain, -32767.0, 32767.0))));
    return samples;
}

QByteArray waveFile(const std::vector<qint16>& samples)
{
    QByteArray data;
    data.reserve(static_cast<qsizetype>(samples.size() * sizeof(qint16)));
    for (const qint16 s : samples)
        wave::put16(data, static_cast<std::uint16_t>(s));
    return wave::waveFile({wave::WavePcm, 1, sampleRate, 16}, data);
}

} // namespace dorokan::assetgen

// Seamless sines and the residual of their recurrence.
#include "tests/kit/sine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace dorokan::test {

// Makes a looping test tone and measures how cleanly an output played it. seamlessSine() encodes
// whole cycles, so the wave joins itself; analyseLoop() trims outer silence, decodes the rest
// through sampleAt() and checks each sample against its two predecessors. A steady sine obeys that
// recurrence at any phase and level, so no alignment with the source is needed.
QByteArray seamlessSine(const WaveFormat& format, int frames, int cycles)
{
    QByteArray out;
    const double w = 2 * std::numbers::pi * cycles / frames;
    for (int n = 0; n < frames; ++n) {
        for (int c = 0; c < format.channels; ++c) {
            const double s = 0.8 * std::sin(w * n + 0.3 + c);
            if (format.tag == WaveFloat) {
                const float f = static_cast<float>(s);
                out.append(reinterpret_cast<const char*>(&f), 4);
            } else if (format.bits == 8) {
                // 8-bit samples are unsigned around 128, so this tone spans 26 to 230.
                out.append(static_cast<char>(static_cast<std::uint8_t>(std::lround(128 + 127 * s))));
            } else {
                const double full = std::ldexp(1.0, format.bits - 1) - 1;
                const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(full * s)));
                // Low byte first, as WAVE stores it; the same loop serves 16 and 24 bits.
                for (int b = 0; b < format.bits / 8; ++b)
                    out.append(static_cast<char>(v >> (8 * b) & 0xff));
            }
        }
    }
    return out;
}

namespace {

double sampleAt(const char* p, std::uint16_t sdlFormat)
{
    const int bits = sdlFormat & 0xff;
    // SDL sets bit 0x100 for float formats and keeps the sample's bit count in the low byte.
    if (sdlFormat & 0x100) {
        float f = 0;
        std::memcpy(&f, p, 4);
        return f;
    }
    if (bits == 8)
        return (static_cast<std::uint8_t>(*p) - 128) / 128.0;
    std::int64_t v = 0;
    for (int b = 0; b < bits / 8; ++b)
        v |= std::int64_t{static_cast<std::uint8_t>(p[b])} << (8 * b);
    // Sign extension by hand: 16-bit 0xFFFF is read as 65535, and taking off 65536 gives -1.
    if (v & (std::int64_t{1} << (bits - 1)))
        v -= std::int64_t{1} << bits;
    return std::ldexp(static_cast<double>(v), 1 - bits);
}

} // namespace

LoopReport analyseLoop(const QByteArray& heard, const HeardFormat& format, double cyclesPerSecond, double passSeconds)
{
    LoopReport report;
    const int frameBytes = format.frameBytes();
    const qsizetype frames = frameBytes > 0 ? heard.size() / frameBytes : 0;
    // Unsigned 8-bit sound rests at 0x80, every other format at zero bytes.
    const char silence = (format.sdlFormat & 0xff) == 8 && !(format.sdlFormat & 0x8000) ? char(0x80) : char(0);
    const auto silent = [&](qsizetype i) {
        const char* p = heard.constData() + i * frameBytes;
        return std::all_of(p, p + frameBytes, [&](char b) { return b == silence; });
    };
    qsizetype first = 0;
    while (first < frames && silent(first))
        ++first;
    qsizetype last = frames - 1;
    while (last > first && silent(last))
        --last;
    // Too short to judge, or no sound at all: the report stays all zero, so callers should check
    // seconds too.
    if (last - first < 256)
        return report;
    report.seconds = static_cast<double>(last - first) / format.rate;
    for (qsizetype i = first; i <= last;) {
        qsizetype j = i;
        while (j <= last && silent(j))
            ++j;
        if (j - i >= 2)
            report.silentFrames += static_cast<int>(j - i);
        // Jumps past a silent run, or one frame on when there was none; without that the loop
        // would never end.
        i = j > i ? j : i + 1;
    }
    std::vector<double> s(static_cast<std::size_t>((last - first + 1) * format.channels));
    for (qsizetype i = first; i <= last; ++i)
        for (int c = 0; c < format.channels; ++c)
            s[static_cast<std::size_t>((i - first) * format.channels + c)] =
                sampleAt(heard.constData() + i * frameBytes + c * (frameBytes / format.channels), format.sdlFormat);
    // From sin(x+w) + sin(x-w) = 2cos(w)sin(x); 1000 Hz at 48000 gives k of about 1.983.
    const double k = 2 * std::cos(2 * std::numbers::pi * cyclesPerSecond / format.rate);
    const qsizetype count = last - first + 1;
    const auto residual = [&](qsizetype n) {
        double worst = 0;
        for (int c = 0; c < format.channels; ++c) {
            const auto at = [&](qsizetype m) { return s[static_cast<std::size_t>(m * format.channels + c)]; };
            worst = std::max(worst, std::abs(at(n) - k * at(n - 1) + at(n - 2)));
        }
        return worst;
    };
    // Also keeps n - 2 inside the array.
    constexpr qsizetype settle = 64;
    // Stops well before the first loop join, so a bad join can't raise the reference: a 0.5 s pass
    // at 48000 gives 12000 frames.
    const qsizetype referenceEnd = std::min(count, static_cast<qsizetype>(passSeconds * format.rate / 2));
    for (qsizetype n = settle; n < referenceEnd; ++n)
        report.reference = std::max(report.reference, residual(n));
    // The small addend keeps rounding noise from counting when the reference is zero.
    const double threshold = 2 * report.reference + 1e-9;
    for (qsizetype n = settle; n < count; ++n) {
        const double r = residual(n);
        report.worst = std::max(report.worst, r);
        // One wrong sample enters three successive residuals, so a single fault can count as up to
        // three steps.
        if (r > threshold)
            ++report.steps;
    }
    return report;
}

} // namespace dorokan::test

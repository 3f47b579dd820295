// The simulated device: the wave's length comes from its header, time from the clock.
#include "music/simulated_device.h"

#include "music/wave_header.h"

#include <QString>

#include <algorithm>

namespace dorokan {

Expected<std::monostate> SimulatedDevice::open(const std::string& utf8Path)
{
    close();
    const Expected<WaveHeader> header = readWaveFile(utf8Path);
    if (!header)
        return fail(header.error());
    m_open = true;
    m_dataBytes = header->dataBytes;
    m_byteRate = header->byteRate();
    return std::monostate{};
}

void SimulatedDevice::close()
{
    m_open = false;
    m_playing = false;
    m_position = 0;
    m_dataBytes = 0;
    m_byteRate = 0;
}

void SimulatedDevice::play()
{
    if (!m_open || isPlaying())
        return;
    m_position = positionNow();
    m_playing = false;
    if (m_position >= m_dataBytes)
        return;
    m_playing = true;
    m_playedAtMs = m_clock.nowMs();
    m_playedFrom = m_position;
    ++m_plays;
}

void SimulatedDevice::seekToStart()
{
    m_playing = false;
    m_position = 0;
}

std::string_view SimulatedDevice::mode() const noexcept
{
    return isPlaying() ? "playing" : "stopped";
}

std::int64_t SimulatedDevice::quietMs() const noexcept
{
    if (!isPlaying())
        return 0;
    // positionNow() reaches the end at the first whole millisecond whose bytes cover what is left.
    const std::uint64_t left = m_dataBytes - m_playedFrom;
    // left * 1000 fits: a data chunk holds under 2^32 bytes.
    const auto stopsAt = m_playedAtMs + static_cast<std::int64_t>((left * 1000 + m_byteRate - 1) / m_byteRate);
    return std::max<std::int64_t>(0, stopsAt - m_clock.nowMs());
}

bool SimulatedDevice::isPlaying() const noexcept
{
    return m_playing && positionNow() < m_dataBytes;
}

std::uint64_t SimulatedDevice::positionNow() const noexcept
{
    if (!m_playing)
        return m_position;
    const auto elapsedMs = static_cast<std::uint64_t>(std::max<std::int64_t>(0, m_clock.nowMs() - m_playedAtMs));
    const std::uint64_t left = m_dataBytes - m_playedFrom;
    // Past the end in whole seconds already; checked first, so that nothing below overflows.
    if (elapsedMs / 1000 > left / m_byteRate)
        return m_dataBytes;
    // Whole bytes played so far; exact, so a 1 s wave stops at 1000 ms and not a tick later.
    const std::uint64_t played = elapsedMs / 1000 * m_byteRate + elapsedMs % 1000 * m_byteRate / 1000;
    return m_playedFrom + std::min(left, played);
}

} // namespace dorokan

// The simulated device: the wave's length comes from its header, time from the clock.
#include "music/simulated_device.h"

#include "music/wave_header.h"

#include <QFile>
#include <QString>

#include <algorithm>

namespace dorokan {

Expected<std::monostate> SimulatedDevice::open(const std::string& utf8Path)
{
    close();
    QFile file(QString::fromUtf8(utf8Path.data(), static_cast<qsizetype>(utf8Path.size())));
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const Expected<WaveHeader> header = readWaveHeader(file);
    if (!header)
        return fail(header.error());
    m_open = true;
    m_dataBytes = header->dataBytes;
    m_byteRate = header->byteRate;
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

bool SimulatedDevice::isPlaying() const noexcept
{
    return m_playing && positionNow() < m_dataBytes;
}

std::uint64_t SimulatedDevice::positionNow() const noexcept
{
    if (!m_playing)
        return m_position;
    const std::int64_t elapsedMs = std::max<std::int64_t>(0, m_clock.nowMs() - m_playedAtMs);
    // Whole bytes played so far; exact, so a 1 s wave stops at 1000 ms and not a tick later.
    const std::uint64_t played = static_cast<std::uint64_t>(elapsedMs) * m_byteRate / 1000;
    return std::min(m_dataBytes, m_playedFrom + played);
}

} // namespace dorokan

// The bundled story's music: a short loop whose last sample runs straight into its first.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace dorokan::assetgen {

inline constexpr int sampleRate = 44100;
// 100 beats a minute gives a whole number of samples to the beat (26460), so the loop's length is
// exactly its 64 beats and the bar lines never drift against the seam.
inline constexpr int beatsPerMinute = 100;
inline constexpr int samplesPerBeat = sampleRate * 60 / beatsPerMinute;
inline constexpr int loopBeats = 64;

// The loop as 16-bit mono samples, loopBeats beats long.
std::vector<qint16> composeLoop();

// A RIFF wave file of 16-bit mono PCM holding `samples`.
QByteArray waveFile(const std::vector<qint16>& samples);

} // namespace dorokan::assetgen

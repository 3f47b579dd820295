// Wave files made byte by byte, for the tests, benchmarks and fuzz targets: the one wave writer
// under the names the tests use, and waves and files of their own.
#pragma once

#include "assets/wave/wave_file.h"

#include <QByteArray>
#include <QString>

namespace dorokan::test {

using wave::chunk;
using wave::fmtBody;
using wave::put16;
using wave::put32;
using wave::riff;
using wave::WaveALaw;
using wave::waveFile;
using wave::WaveFloat;
using wave::WaveFormat;
using wave::WaveFormatTag;
using wave::WaveMuLaw;
using wave::WavePcm;

// The same frame of bytes repeated frames times.
QByteArray repeatedFrames(const QByteArray& frame, int frames);
// 16-bit stereo frames, none of which is silent, so that a copy can be found in the output.
QByteArray countingStereoFrames(int frames);
// Writes bytes to path; false if the file could not be written.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace dorokan::test

// The test kit's own waves and files, beside the one wave writer.
#include "tests/kit/wave.h"

#include <QFile>

namespace dorokan::test {

QByteArray repeatedFrames(const QByteArray& frame, int frames)
{
    return frame.repeated(frames);
}

QByteArray countingStereoFrames(int frames)
{
    QByteArray out;
    for (int i = 0; i < frames; ++i) {
        put16(out, static_cast<std::uint16_t>(1000 + i % 20000));
        // The right channel mirrors the left: frame 0 is 1000 and -1000, frame 19999 is 20999 and
        // -20999, then the count starts over.
        put16(out, static_cast<std::uint16_t>(-1000 - i % 20000));
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace dorokan::test

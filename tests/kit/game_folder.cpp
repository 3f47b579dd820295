// The throw-away game folder: each file written whole, or an exception.
#include "tests/kit/game_folder.h"

#include "tests/kit/cp932.h"
#include "tests/kit/wave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace dorokan::test {

// Builds a game folder on disk under a QTemporaryDir, which removes the whole tree when the object
// is destroyed. Scripts, raw pictures and music all end in file(), which creates parent folders
// and replaces old content. picture() lets QImage do the writing, while fifo() and link() call
// POSIX directly and need their parent folder to exist already.
GameFolder::GameFolder()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("txt"));
    QDir(m_dir.path()).mkpath(QStringLiteral("img"));
}

void GameFolder::file(const QString& relativePath, const std::string& bytes)
{
    const QString full = m_dir.path() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write test file");
    f.write(bytes.data(), qint64(bytes.size()));
}

// mkfifo fails if the name is taken, so an earlier file there is removed first.
void GameFolder::fifo(const QString& relativePath)
{
    const QString path = m_dir.path() + QLatin1Char('/') + relativePath;
    QFile::remove(path);
    if (::mkfifo(QFile::encodeName(path).constData(), 0644) != 0)
        throw std::runtime_error("cannot make a named pipe");
}

// The target is stored as given, so a relative one resolves from the link's own folder, and it
// need not exist.
void GameFolder::link(const QString& relativePath, const QString& target)
{
    const QString path = m_dir.path() + QLatin1Char('/') + relativePath;
    QFile::remove(path);
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0)
        throw std::runtime_error("cannot make a link");
}

void GameFolder::script(const QString& name, const QString& text)
{
    QString t = text;
    // One CR anywhere leaves the whole text untouched, so a test can mix line ends on purpose.
    if (!t.contains(QLatin1Char('\r')))
        t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    scriptBytes(name, toCp932(t));
}

void GameFolder::scriptBytes(const QString& name, const std::string& bytes)
{
    file(QStringLiteral("txt/") + name + QStringLiteral(".dat"), bytes);
}

QString GameFolder::picturePath(const QString& name) const
{
    return m_dir.path() + QStringLiteral("/img/") + name + QStringLiteral(".jpg");
}

void GameFolder::picture(const QString& name, const QImage& image, const char* format)
{
    const QString full = picturePath(name);
    QDir().mkpath(QFileInfo(full).path());
    // The format is passed explicitly, so PNG data can sit under a .jpg name.
    if (!image.save(full, format, 95))
        throw std::runtime_error("cannot write test picture");
}

void GameFolder::pictureBytes(const QString& name, const std::string& bytes)
{
    file(QStringLiteral("img/") + name + QStringLiteral(".jpg"), bytes);
}

void GameFolder::music(int milliseconds, int rate)
{
    // Multiplied in 64 bits so that long lengths don't overflow: 1500 ms at 8000 gives 12000
    // samples.
    const auto samples = std::uint32_t(std::int64_t(rate) * milliseconds / 1000);
    QByteArray data;
    // A sawtooth from 0 to 16128 that restarts every 64 samples.
    for (std::uint32_t i = 0; i < samples; ++i)
        put16(data, std::uint16_t((i % 64) * 256));
    file(QStringLiteral("bgm.wav"), waveFile({WavePcm, 1, std::uint32_t(rate), 16}, data).toStdString());
}

} // namespace dorokan::test

// Writes the bundled story's pictures, icons and music into the game folder at build time.
#include "app/icon.h"
#include "assets/gen/music.h"
#include "assets/gen/pictures.h"
#include "core/expected.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

using dorokan::Expected;
using dorokan::fail;

// Every file goes through QSaveFile, so that a failed run leaves no half-written picture behind
// for the build to mistake for a finished one.
Expected<qint64> writeFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("cannot create the folder of %1").arg(path));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // A short write skips the commit, and the file's destructor then discards the temporary data,
    // leaving whatever stood at the path before. Only commit puts the new bytes in place.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return bytes.size();
}

// Encodes into memory first, so a format that cannot be written fails before the destination is
// touched. Quality runs from 0 to 100, and -1 leaves it to Qt's default.
Expected<qint64> writeImage(const QString& path, const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return fail(QStringLiteral("cannot encode %1 as %2 (is Qt's image format plugin installed?)")
                        .arg(path, QString::fromLatin1(format)));
    return writeFile(path, bytes);
}

// Returns the bytes written over all files, or the first error. Files finished before the error
// stay in the folder, since each is committed on its own.
Expected<qint64> generate(const QString& gameDir, const QStringList& pictures)
{
    qint64 total = 0;
    for (const QString& name : pictures) {
        // The name serves both as the key of the drawing and as the file name, so a misspelt one
        // stops the run here, and the error lists the names that would work.
        const std::optional<QImage> picture = dorokan::assetgen::drawPicture(name);
        if (!picture)
            return fail(QStringLiteral("no drawing for the picture \"%1\"; known: %2")
                            .arg(name, dorokan::assetgen::pictureNames().join(QLatin1Char(' '))));
        const auto written =
            writeImage(gameDir + QStringLiteral("/img/") + name + QStringLiteral(".jpg"), *picture, "JPG", 88);
        if (!written)
            return fail(written.error());
        total += *written;
    }

    // Icons and music do not depend on the picture list: with an empty list they are still
    // written.
    for (const int size : dorokan::iconSizes) {
        const QImage icon = dorokan::drawIcon(size);
        const auto written = writeImage(gameDir + QStringLiteral("/icons/dorokan-%1.png").arg(size), icon, "PNG", -1);
        if (!written)
            return fail(written.error());
        total += *written;
        // The window looks for its 32-pixel icon beside the program.
        if (size == 32) {
            // The same drawing is encoded and stored a second time, so the total counts both
            // copies.
            const auto beside = writeImage(gameDir + QStringLiteral("/icon.png"), icon, "PNG", -1);
            if (!beside)
                return fail(beside.error());
            total += *beside;
        }
    }

    const auto music =
        writeFile(gameDir + QStringLiteral("/bgm.wav"), dorokan::assetgen::waveFile(dorokan::assetgen::composeLoop()));
    if (!music)
        return fail(music.error());
    return total + *music;
}

} // namespace

int main(int argc, char** argv)
{
    // The folder alone is enough; picture names are optional. A missing folder exits with 2 and a
    // failed generation with 1, so a build script can tell wrong usage from a failure to write.
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s GAME_FOLDER [PICTURE...]\n"
                     "Writes img/PICTURE.jpg, icon.png, icons/ and bgm.wav into GAME_FOLDER.\n",
                     argv[0]);
        return 2;
    }
    const QString gameDir = QString::fromLocal8Bit(argv[1]);
    QStringList pictures;
    for (int i = 2; i < argc; ++i)
        pictures.append(QString::fromLocal8Bit(argv[i]));

    // The byte total is not reported; only success or the error matters here.
    const auto result = generate(gameDir, pictures);
    if (!result) {
        std::fprintf(stderr, "dorokan_assetgen: %s\n", qPrintable(result.error()));
        return 1;
    }
    return 0;
}

// The checker's steps over the music, the code in the game folder and what nothing reaches.
#include "tools/check/checker_steps.h"

#include "core/files.h"
#include "music/simulated_device.h"
#include "music/wave_header.h"

#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace dorokan::checking {

void Checker::checkMusic()
{
    const QString asked = m_folder + QStringLiteral("bgm.wav");
    const QString path = lookedUp(asked, {}, 0, QStringLiteral("the music"));
    const QString file = relative(path);
    if (const QString several = ambiguity(path); !several.isEmpty()) {
        add(Severity::Warning, file, 0, QStringLiteral("the music %1: the game runs silent").arg(several));
        return;
    }
    if (!QFileInfo::exists(path)) {
        add(Severity::Warning, file, 0, QStringLiteral("there is no music: the game runs silent"));
        return;
    }
    VirtualClock clock;
    SimulatedDevice device(clock);
    const auto opened = device.open(QFile::encodeName(path).toStdString());
    if (!opened) {
        add(Severity::Warning, file, 0,
            QStringLiteral("not a readable wave (%1): the game runs silent").arg(opened.error()));
        return;
    }
    checkMusicSamples(path, file);
}

void Checker::checkMusicLength(const QString& file, const WaveHeader& header)
{
    // A rate of zero would make the division below meaningless, so both length warnings are
    // skipped.
    if (header.byteRate() == 0)
        return;
    const double seconds = double(header.dataBytes) / double(header.byteRate());
    // 0.0452 s reads "45 ms" and 1.5 s reads "1.50 s".
    const auto length = [](double s) {
        return s < 1 ? QStringLiteral("%1 ms").arg(qRound(s * 1000)) : QStringLiteral("%1 s").arg(s, 0, 'f', 2);
    };
    // The declared size is first rounded down to whole frames, so a leftover part of a frame does
    // not count as cut short: with 1002 bytes declared and a blockAlign of 4, the limit is 1000,
    // and 1000 bytes held pass while 996 are told.
    if (header.dataBytes < header.declaredBytes / header.blockAlign * header.blockAlign)
        add(Severity::Warning, file, 0,
            QStringLiteral("the wave is cut short: its header says its sound is %1 bytes, but the file holds %2 "
                           "of them; the game loops what is there, %3 a pass")
                .arg(header.declaredBytes)
                .arg(header.dataBytes)
                .arg(length(seconds)));
    constexpr double kFewestSeconds = 0.25;
    // A pass of 0.05 s is told as "50 ms" and 20 starts a second; one of exactly 0.25 s is not
    // told.
    if (seconds < kFewestSeconds)
        add(Severity::Warning, file, 0,
            QStringLiteral("a pass of the music lasts %1, so the game starts it over up to %2 times a second, "
                           "each time with a click")
                .arg(length(seconds))
                .arg(qRound(1 / seconds)));
}

void Checker::checkMusicSamples(const QString& path, const QString& file)
{
    int fd = -1;
    const Expected<WaveHeader> header = readWaveFile(QFile::encodeName(path).toStdString(), &fd);
    // Nothing is added here: checkMusic() has just opened the same path and has already reported a
    // wave it could not open.
    if (!header)
        return;
    checkMusicLength(file, *header);
    QFile wave;
    // Once open() succeeds, AutoCloseHandle makes the QFile close the descriptor. When it fails,
    // the descriptor still belongs to this function and is closed by hand, or it would leak.
    if (fd < 0 || !wave.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (const auto odd = firstOutOfRangeSample(wave, *header)) {
        // Nine significant digits tell any float from its neighbours: the first one above 1 shows
        // as 1.00000012, where six digits would show a puzzling 1.
        add(Severity::Warning, file, 0,
            QStringLiteral("the wave holds float samples beyond full scale, the first %1 (frame %2, channel %3, "
                           "counted from 1): "
                           "the game plays a NaN as silence and clamps the rest to full scale")
                .arg(std::isnan(odd->value) ? QStringLiteral("NaN") : QString::number(double(odd->value), 'g', 9))
                .arg(odd->frame + 1)
                .arg(odd->channel + 1));
    }
    if (const std::uint32_t rate = outputRateFor(header->sampleRate); rate != header->sampleRate)
        add(Severity::Note, file, 0,
            QStringLiteral("the wave's rate of %1 Hz is played at %2 Hz: the game converts it itself, as sound "
                           "servers take no such rate or resample it only at a great cost in memory")
                .arg(header->sampleRate)
                .arg(rate));
}

void Checker::checkCodeInFolder()
{
    QStringList found;
    // System also lists links whose target is gone, so a dangling "libx.so" is still found. Linked
    // folders are not entered, as FollowSymlinks is not set.
    QDirIterator it(m_folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        const QString name = it.fileName();
        if (name == QLatin1String("qt.conf") || name == QLatin1String("qt6.conf") || isSharedLibraryName(name))
            found << path;
    }
    found.sort();
    for (const QString& path : found)
        add(Severity::Error, relative(path), 0,
            isSharedLibraryName(QFileInfo(path).fileName())
                ? QStringLiteral("a shared library in the game folder: the game ignores it (it loads no library "
                                 "or Qt plugin from its folder)")
                : QStringLiteral("a Qt settings file in the game folder: the game ignores it (Qt's paths and "
                                 "plugins come from the system)"));
}

bool Checker::isSharedLibraryName(const QString& name)
{
    if (name.endsWith(QLatin1String(".so")))
        return true;
    const qsizetype at = name.indexOf(QLatin1String(".so."));
    if (at < 0)
        return false;
    // What follows ".so." must be digits and dots: "libx.so.1.2" leaves "1.2" and counts,
    // "libx.so.bak" does not. The test for empty is needed because all_of is true of an empty
    // range, which would let "libx.so." through.
    const QString rest = name.mid(at + 4);
    return !rest.isEmpty()
           && std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit() || c == QLatin1Char('.'); });
}

QStringList Checker::unreached(const QString& dir, const QString& suffix, const std::set<QString>& reached) const
{
    QStringList found;
    // A folder that leads outside is never walked: it could be the whole file system.
    if (!QFileInfo(dir).isDir() || !staysInside(dir, m_folder))
        return found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        // The suffix matches in any case, but the lookup in reached compares whole strings
        // exactly, so that set must hold cleaned paths that begin with the same spelling of dir.
        if (path.endsWith(suffix, Qt::CaseInsensitive) && !reached.contains(path))
            found << path;
    }
    found.sort();
    return found;
}

void Checker::notes(const QStringList& stray, const std::set<QString>& reachedByStray, const char* message,
                    const char* strayMessage)
{
    // Both messages are read as Latin-1, so a UTF-8 character in one would come out garbled.
    for (const QString& path : stray)
        add(Severity::Note, relative(path), 0, QLatin1String(reachedByStray.contains(path) ? strayMessage : message));
}

} // namespace dorokan::checking

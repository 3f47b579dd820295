// Start-up guards: Qt's plugins from the system only, and enough file descriptors.
#include "toolkit/startup_guard.h"

#include "core/files.h"
#include "core/runtime_error.h"
#include "toolkit/layout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace dorokan {

namespace {

// The program's folder as Qt names it among its plugin folders: the canonical path, decoded as Qt
// decodes it even where the name is not UTF-8.
QString programFolderForQt()
{
    const Expected<QByteArray> folder = programFolderBytes();
    if (!folder)
        return {};
    return QDir(QFile::decodeName(*folder)).canonicalPath();
}

// The descriptors open now, inherited ones included.
int openDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    // The directory's own descriptor is counted too, and is closed now.
    return count - 1;
}

// Whether the player's QT_PLUGIN_PATH (its value given) names this folder: then Qt may look there.
bool playerNamesPluginFolder(const QByteArray& pluginPath, const QString& folder)
{
    const QStringList named = QFile::decodeName(pluginPath).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return std::any_of(named.begin(), named.end(),
                       [&](const QString& each) { return QDir(each).canonicalPath() == folder; });
}

} // namespace

void keepQtPluginsToTheSystem()
{
    const QString program = programFolderForQt();
    if (program.isEmpty())
        return;
    // Qt adds the program's folder to the plugin folders it computed before the application was
    // made, and takes out again only what the program took out of that list. So the program's
    // folder is put in the list Qt computes (as QT_PLUGIN_PATH would put it), and taken out: Qt
    // then leaves it out when the application is made. The player's QT_PLUGIN_PATH is kept as
    // it was.
    const bool wasSet = qEnvironmentVariableIsSet("QT_PLUGIN_PATH");
    const QByteArray was = qgetenv("QT_PLUGIN_PATH");
    qputenv("QT_PLUGIN_PATH", was.isEmpty() ? QFile::encodeName(program) : was + ':' + QFile::encodeName(program));
    QStringList folders = QCoreApplication::libraryPaths();
    if (wasSet)
        qputenv("QT_PLUGIN_PATH", was);
    else
        qunsetenv("QT_PLUGIN_PATH");
    // Taken out unless the player named it in QT_PLUGIN_PATH.
    if (!playerNamesPluginFolder(was, program))
        folders.removeAll(program);
    QCoreApplication::setLibraryPaths(folders);
}

void dropProgramFolderFromPluginFolders()
{
    const QString program = programFolderForQt();
    QStringList folders = QCoreApplication::libraryPaths();
    if (!program.isEmpty() && !playerNamesPluginFolder(qgetenv("QT_PLUGIN_PATH"), program)
        && folders.contains(program)) {
        folders.removeAll(program);
        QCoreApplication::setLibraryPaths(folders);
    }
}

Expected<std::monostate> ensureFileDescriptors()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::monostate{};
    const int open = openDescriptors();
    if (open < 0)
        return std::monostate{};
    const rlim_t wanted = rlim_t(open) + kDescriptorsNeeded;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        const rlim_t was = limit.rlim_cur;
        if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted) {
            limit.rlim_cur = wanted;
            if (::setrlimit(RLIMIT_NOFILE, &limit) == 0)
                return std::monostate{};
        }
        return fail(QStringLiteral("too few file descriptors: the game needs %1 free, and with %2 open a limit of %3 "
                                   "(at most %4) leaves %5; raise it (ulimit -n)")
                        .arg(kDescriptorsNeeded)
                        .arg(open)
                        .arg(qulonglong(was))
                        .arg(limit.rlim_max == RLIM_INFINITY ? QStringLiteral("unlimited")
                                                             : QString::number(qulonglong(limit.rlim_max)))
                        .arg(was > rlim_t(open) ? qulonglong(was - rlim_t(open)) : 0ULL));
    }
    return std::monostate{};
}

void requireUsableScreen(const ScreenInfo& screen)
{
    if (screen.size.width() <= 0 || screen.size.height() <= 0 || !(screen.logicalDpi > 0) || !(screen.scale > 0))
        throw RuntimeError("the screen has no size");
    // The start-up window as Load makes it, in the window system's pixels: seven tenths of the
    // screen's width, half as high, or on a screen wider than 20:7 seven tenths of its height,
    // twice as wide.
    const double tpp = screen.twipsPerPixel();
    const double width = std::nearbyint(startWidth(screen.size.width() * tpp, screen.size.height() * tpp, tpp) / tpp);
    const double height = std::nearbyint(double(outerHeightForWidth(width * tpp)) / tpp);
    // Said, and limited, in Qt's pixels: those the widgets have, and QT_SCALE_FACTOR makes.
    const double f = screen.scale;
    const auto size = [f](double w, double h) {
        return std::to_string(std::int64_t(w / f)) + " x " + std::to_string(std::int64_t(h / f)) + " pixels";
    };
    if (height * tpp < kMinLayoutHeight)
        throw RuntimeError("its window of " + size(width, height) + " is below the layout's least height of "
                           + std::to_string(int(std::ceil(kMinLayoutHeight / (tpp * f)))) + " pixels");
    if (width / f > 32767 || height / f > 32767 || width > screen.size.width() || height > screen.size.height())
        throw RuntimeError("its window of " + size(width, height)
                           + " is larger than the screen or than a window can be");
}

} // namespace dorokan

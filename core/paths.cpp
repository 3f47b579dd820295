// Finding a named file inside its folder, and naming it as the player should see it.
#include "core/paths.h"

#include <QDir>
#include <QStringList>

namespace dorokan {

QString joinedPath(const QString& folder, const QString& name, const QString& suffix)
{
    QString n = name.size() > kShownNameLength ? name.left(kShownNameLength) + QStringLiteral("\u2026") : name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder + n + suffix;
}

std::optional<QString> fileInFolder(const QString& folder, const QString& name, const QString& suffix)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Walk the name's parts: ".." may step back only into what the name itself stepped into.
    int depth = 0;
    const QStringList parts = (n + suffix).split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        if (p == QLatin1String("..")) {
            if (--depth < 0)
                return std::nullopt;
        } else if (!p.isEmpty() && p != QLatin1String(".")) {
            ++depth;
        }
    }
    // Windows resolves ".." by the text of the path, so a sub-folder that was stepped back out of
    // need not exist; resolve it the same way before the file system sees it.
    return QDir::cleanPath(folder + n + suffix);
}

} // namespace dorokan

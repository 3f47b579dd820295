// Paths and files of the story folder.
#include "core/files.h"

#include <QFile>

#include <climits>
#include <unistd.h>

namespace dorokan {

Expected<QString> pathText(const QByteArray& native)
{
    const QString text = QFile::decodeName(native);
    if (QFile::encodeName(text) != native)
        return fail(QStringLiteral("the folder's name is not valid UTF-8: %1").arg(text));
    return text;
}

Expected<QString> programFolder()
{
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe);
    if (length <= 0 || length >= ssize_t(sizeof exe))
        return fail(QStringLiteral("cannot find the program's own folder"));
    QByteArray folder(exe, qsizetype(length));
    folder.truncate(folder.lastIndexOf('/') + 1);
    return pathText(folder);
}

} // namespace dorokan

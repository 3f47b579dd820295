// The cache of decoded pictures.
#include "picture/picture_cache.h"

#include "core/files.h"
#include "picture/loader.h"

#include <QFile>

#include <sys/stat.h>

namespace dorokan {

Expected<CachedPicture> PictureCache::load(const QString& path, const QString& gameFolder, const QString& folder,
                                           QSize limit)
{
    // One stat tells whether the file is the one decoded before. A file that has not changed was
    // found inside its folder then, so it is still the same file of the folder.
    // A name that matches only when case is ignored is the file found so, decoded once as well.
    const QString found = lookUpName(gameFolder, path).path;
    struct stat now {};
    const QByteArray native = QFile::encodeName(found);
    const bool exists = !native.contains('\0') && ::stat(native.constData(), &now) == 0 && S_ISREG(now.st_mode);
    for (auto it = m_entries.begin(); exists && it != m_entries.end(); ++it) {
        if (it->path == found && it->limit == limit && it->device == now.st_dev && it->inode == now.st_ino
            && it->size == now.st_size && it->modified.tv_sec == now.st_mtim.tv_sec
            && it->modified.tv_nsec == now.st_mtim.tv_nsec) {
            if (it != m_entries.begin()) {
                Entry hit = std::move(*it);
                m_entries.erase(it);
                m_entries.push_front(std::move(hit));
            }
            return m_entries.front().picture;
        }
    }

    FolderFile file = FolderFile::open(found, gameFolder, folder, kMaxStoryFileBytes);
    if (!file.ok())
        return file.failure();
    QString warning;
    Expected<QImage> decoded = loadPictureFile(file.fd(), limit, &warning);
    Entry entry;
    entry.path = found;
    entry.limit = limit;
    entry.device = file.facts().st_dev;
    entry.inode = file.facts().st_ino;
    entry.size = file.facts().st_size;
    entry.modified = file.facts().st_mtim;
    if (decoded)
        entry.picture = CachedPicture{std::move(*decoded), warning};
    else
        entry.picture = decoded.failure();
    m_entries.push_front(std::move(entry));
    // The newest always stays; older ones go once there are too many or they take too much.
    qint64 bytes = 0;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->picture)
            bytes += it->picture->image.sizeInBytes();
        if (it != m_entries.begin() && (it - m_entries.begin() >= kMaxEntries || bytes > kMaxBytes)) {
            m_entries.erase(it, m_entries.end());
            break;
        }
    }
    return m_entries.front().picture;
}

} // namespace dorokan

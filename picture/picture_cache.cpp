// The cache of the pictures shown before.
#include "picture/picture_cache.h"

#include "core/files.h"
#include "picture/loader.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace dorokan {

namespace {

// The whole file, or an empty array when it cannot be read whole.
QByteArray readWhole(int fd, off_t size)
{
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        got += n;
    }
    return bytes;
}

Expected<CachedPicture> decoded(Expected<QImage> image, const QString& warning)
{
    if (!image)
        return image.failure();
    return CachedPicture{std::move(*image), warning};
}

} // namespace

int PictureCache::decodedCount() const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                          [](const Entry& e) { return e.picture && !e.picture->image.isNull(); }));
}

void PictureCache::decode(Entry& entry, const QString& gameFolder, const QString& folder)
{
    QString warning;
    if (!entry.bytes.isEmpty()) {
        entry.picture = decoded(loadPictureData(entry.bytes, entry.limit, &warning), warning);
        return;
    }
    FolderFile file = FolderFile::open(entry.path, gameFolder, folder, kMaxStoryFileBytes);
    if (!file.ok()) {
        entry.picture = file.failure();
        return;
    }
    entry.device = file.facts().st_dev;
    entry.inode = file.facts().st_ino;
    entry.size = file.facts().st_size;
    entry.modified = file.facts().st_mtim;
    if (file.facts().st_size <= kMaxFileBytes)
        entry.bytes = readWhole(file.fd(), file.facts().st_size);
    entry.picture = entry.bytes.isEmpty() ? decoded(loadPictureFile(file.fd(), entry.limit, &warning), warning)
                                          : decoded(loadPictureData(entry.bytes, entry.limit, &warning), warning);
}

Expected<CachedPicture> PictureCache::load(const QString& path, const QString& gameFolder, const QString& folder,
                                           QSize limit, const std::function<void()>& letGo)
{
    // One stat tells whether the file is the one read before. A file that has not changed was
    // found inside its folder then, so it is still the same file of the folder.
    // A name that matches only when case is ignored is the file found so, read once as well.
    const QString found = lookUpName(gameFolder, path).path;
    struct stat now {};
    const QByteArray native = QFile::encodeName(found);
    const bool exists = !native.contains('\0') && ::stat(native.constData(), &now) == 0 && S_ISREG(now.st_mode);
    auto hit = m_entries.end();
    for (auto it = m_entries.begin(); exists && it != m_entries.end(); ++it) {
        if (it->path == found && it->limit == limit && it->device == now.st_dev && it->inode == now.st_ino
            && it->size == now.st_size && it->modified.tv_sec == now.st_mtim.tv_sec
            && it->modified.tv_nsec == now.st_mtim.tv_nsec) {
            hit = it;
            break;
        }
    }
    // Shown last and still held, or failed before: the same answer again.
    if (hit != m_entries.end() && (!hit->picture || (hit == m_entries.begin() && !hit->picture->image.isNull())))
        return hit->picture;

    Entry entry;
    if (hit != m_entries.end()) {
        entry = std::move(*hit);
        m_entries.erase(hit);
    } else {
        // Opened before anything is let go: a file that is not there decodes nothing.
        FolderFile file = FolderFile::open(found, gameFolder, folder, kMaxStoryFileBytes);
        if (!file.ok())
            return file.failure();
        entry.path = found;
        entry.limit = limit;
    }
    // The last picture's pixels go before the next one decodes, where its bytes can bring it back.
    const auto last = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& e) { return e.path == m_lastPath && e.limit == m_lastLimit; });
    if (last != m_entries.end() && !last->bytes.isEmpty()) {
        for (Entry& e : m_entries)
            if (e.picture)
                e.picture->image = QImage();
        if (letGo)
            letGo();
    }
    decode(entry, gameFolder, folder);
    if (!entry.picture)
        entry.bytes.clear();
    else {
        m_lastPath = entry.path;
        m_lastLimit = entry.limit;
        // Only the newest keeps its pixels.
        for (Entry& e : m_entries)
            if (e.picture)
                e.picture->image = QImage();
    }
    m_entries.push_front(std::move(entry));
    // The newest always stays; older ones go once there are too many or their bytes take too much.
    qint64 bytes = 0;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        bytes += it->bytes.size();
        if (it != m_entries.begin() && (it - m_entries.begin() >= kMaxEntries || bytes > kMaxBytes)) {
            m_entries.erase(it, m_entries.end());
            break;
        }
    }
    return m_entries.front().picture;
}

Expected<CachedPicture> PictureCache::decodeAgain()
{
    const auto last = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return e.path == m_lastPath && e.limit == m_lastLimit && e.picture && !e.bytes.isEmpty();
    });
    if (last == m_entries.end())
        return fail(QStringLiteral("the last picture is no longer kept"));
    if (last->picture->image.isNull()) {
        QString warning;
        last->picture = decoded(loadPictureData(last->bytes, last->limit, &warning), warning);
    }
    return last->picture;
}

} // namespace dorokan

// The pictures shown before: the one shown last kept decoded, the others as their files' bytes,
// so that a picture line for a file shown before reads nothing and decodes at most once.
#pragma once

#include "core/expected.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <ctime>
#include <deque>
#include <functional>
#include <sys/types.h>

namespace dorokan {

struct CachedPicture {
    QImage image;
    // The decoder's reason when the picture decoded only in part.
    QString warning;
};

class PictureCache {
public:
    // The picture in the file at path, a picture of folder inside gameFolder (FolderFile's rules,
    // with the story's size limit), decoded no larger than limit. The same file (the same real
    // file, size and modification time) asked for at the same limit is not read again, nor
    // decoded again when it was the last one asked for; a file that failed fails again at once.
    // Before it decodes another picture, the cache lets go of the last one's pixels where it
    // keeps that one's bytes, and calls letGo for the caller to let go of its copy too: the two
    // are then never held decoded at once.
    Expected<CachedPicture> load(const QString& path, const QString& gameFolder, const QString& folder, QSize limit,
                                 const std::function<void()>& letGo = {});
    // The last picture that loaded, decoded again from its kept bytes whatever its file holds
    // now: for a caller that let go of it and then found the next one failing.
    Expected<CachedPicture> decodeAgain();

    // Kept: the last few files. Only the last one's picture stays decoded: a decoded picture
    // takes tens of times its file's bytes (a 480 x 480 picture of 20 KB takes 900 KB), and the
    // bytes decode again in about a millisecond. Bytes are kept for files up to kMaxFileBytes,
    // as long as they take no more than kMaxBytes together; a larger file is read again.
    static constexpr int kMaxEntries = 8;
    static constexpr qint64 kMaxFileBytes = 4LL * 1024 * 1024;
    static constexpr qint64 kMaxBytes = 8LL * 1024 * 1024;

    // How many pictures are held decoded now, for tests.
    int decodedCount() const;

private:
    struct Entry {
        QString path;
        QSize limit;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        // The file's bytes, when they are kept.
        QByteArray bytes;
        // The picture, or why it failed. The image is held for the first entry only.
        Expected<CachedPicture> picture = CachedPicture{};
    };
    // Decodes the entry's kept bytes, or reads its file again where they are not kept.
    void decode(Entry& entry, const QString& gameFolder, const QString& folder);
    std::deque<Entry> m_entries; // the most recent first
    // The last picture that loaded.
    QString m_lastPath;
    QSize m_lastLimit;
};

} // namespace dorokan

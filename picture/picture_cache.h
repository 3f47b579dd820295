// Pictures kept as decoded, so that a picture line for a file shown before decodes nothing.
#pragma once

#include "core/expected.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <ctime>
#include <deque>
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
    // file, size and modification time) asked for at the same limit is not decoded again, and a
    // file that failed fails again at once.
    Expected<CachedPicture> load(const QString& path, const QString& gameFolder, const QString& folder, QSize limit);

    // Kept: the last few files, as long as their pictures take no more than this together.
    static constexpr int kMaxEntries = 8;
    static constexpr qint64 kMaxBytes = 64LL * 1024 * 1024;

private:
    struct Entry {
        QString path;
        QSize limit;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        Expected<CachedPicture> picture = CachedPicture{};
    };
    std::deque<Entry> m_entries; // the most recent first
};

} // namespace dorokan

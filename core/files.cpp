// Paths and files of the story folder.
#include "core/files.h"

#include "core/regular_file.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <dirent.h>
#include <unistd.h>

namespace dorokan {

namespace {

// The folder's name with one "/" at its end, as paths inside it begin.
QString asFolderPrefix(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString realPathOf(const QByteArray& native)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(native.constData(), nullptr), &std::free);
    return real ? QFile::decodeName(real.get()) : QString();
}

bool inside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(asFolderPrefix(folder));
}

// No part of a name longer than the file system's NAME_MAX, nor the whole beyond PATH_MAX: the
// open would refuse it anyway, only later and after every other piece of work.
bool fitsTheFileSystem(const QByteArray& native)
{
    if (native.size() >= PATH_MAX)
        return false;
    qsizetype start = 0;
    while (start <= native.size()) {
        qsizetype end = native.indexOf('/', start);
        if (end < 0)
            end = native.size();
        if (end - start > NAME_MAX)
            return false;
        start = end + 1;
    }
    return true;
}

// A folder's entries by their names with case folded, as read once. Names that are not valid UTF-8
// are left out: no text from a script spells them.
using Listing = QHash<QString, QStringList>;

struct FolderKey {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderKey&) const = default;
};

size_t qHash(const FolderKey& key, size_t seed = 0)
{
    return qHashMulti(seed, quint64(key.device), quint64(key.inode));
}

} // namespace

struct FolderListings::Kept {
    QHash<FolderKey, Listing> listings;
};

namespace {

thread_local FolderListings::Kept* t_kept = nullptr;

Listing readListing(const QByteArray& native)
{
    Listing listing;
    DIR* dir = ::opendir(native.constData());
    if (dir == nullptr)
        return listing;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray bytes(entry->d_name);
        if (bytes == "." || bytes == "..")
            continue;
        const QString text = QFile::decodeName(bytes);
        if (QFile::encodeName(text) != bytes)
            continue;
        listing[text.toCaseFolded()] << text;
    }
    ::closedir(dir);
    return listing;
}

// The entries of a folder whose names match name when case is ignored. Each folder is read once
// for a lookup (once for as long as a FolderListings lives), however many paths reach it: folders
// linked to one another, or twins such as "a" and "A" linked to ".", would otherwise have it read
// again for every path, each time it is reached.
QStringList entriesIgnoringCase(const QString& folder, const QString& name, bool foldersOnly,
                                QHash<FolderKey, Listing>& listings)
{
    QStringList found;
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return found;
    const FolderKey key{st.st_dev, st.st_ino};
    auto listing = listings.find(key);
    if (listing == listings.end())
        listing = listings.insert(key, readListing(native));
    for (const QString& text : listing->value(name.toCaseFolded())) {
        const QString path = folder + text;
        if (foldersOnly && (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)))
            continue;
        found << path;
    }
    return found;
}

} // namespace

NameLookup lookUpName(const QString& base, const QString& path)
{
    NameLookup lookup;
    lookup.path = path;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (!native.contains('\0') && ::lstat(native.constData(), &st) == 0) {
        lookup.match = NameLookup::Match::Exact;
        return lookup;
    }
    const QString root = asFolderPrefix(base);
    if (!path.startsWith(root) || native.contains('\0') || !fitsTheFileSystem(native))
        return lookup;
    // Folders such as "Img" and "IMG" side by side can each lead to a match; a folder that holds
    // more such twins than this is not a story's, and the rest of them are not looked into.
    constexpr qsizetype kMostFolders = 64;
    QHash<FolderKey, Listing> ownListings;
    QHash<FolderKey, Listing>& listings = t_kept != nullptr ? t_kept->listings : ownListings;
    QStringList reached{root};
    const QStringList parts = path.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size() && !reached.isEmpty(); ++i) {
        const bool last = i + 1 == parts.size();
        QStringList next;
        for (const QString& folder : reached) {
            next << entriesIgnoringCase(folder, parts[i], !last, listings);
            if (next.size() >= kMostFolders)
                break;
        }
        if (!last)
            for (QString& folder : next)
                folder += QLatin1Char('/');
        reached = next;
    }
    reached.sort();
    if (reached.size() == 1) {
        lookup.match = NameLookup::Match::IgnoringCase;
        lookup.path = reached.front();
    } else if (reached.size() > 1) {
        lookup.match = NameLookup::Match::Ambiguous;
        lookup.candidates = reached;
    }
    return lookup;
}

FolderListings::FolderListings() : m_kept(std::make_unique<Kept>()), m_outer(t_kept)
{
    t_kept = m_kept.get();
}

FolderListings::~FolderListings()
{
    t_kept = m_outer;
}

Expected<QString> pathText(const QByteArray& native)
{
    const QString text = QFile::decodeName(native);
    if (QFile::encodeName(text) != native)
        return fail(QStringLiteral("the folder's name is not valid UTF-8: %1").arg(text));
    return text;
}

Expected<QByteArray> programFolderBytes()
{
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe);
    if (length <= 0 || length >= ssize_t(sizeof exe))
        return fail(QStringLiteral("cannot find the program's own folder"));
    QByteArray folder(exe, qsizetype(length));
    folder.truncate(folder.lastIndexOf('/') + 1);
    return folder;
}

Expected<QString> programFolder()
{
    const Expected<QByteArray> folder = programFolderBytes();
    if (!folder)
        return fail(folder.error());
    return pathText(*folder);
}

Expected<QString> workingFolder()
{
    // Qt asks for at most PATH_MAX bytes; glibc's own walk up the folders would find a longer name.
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr)
        return fail(errno == ERANGE || errno == ENAMETOOLONG
                        ? QStringLiteral("the working folder's name is longer than %1 bytes").arg(PATH_MAX - 1)
                        : QStringLiteral("the working folder cannot be named (%1)")
                              .arg(QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray native(here);
    if (QFile::encodeName(QFile::decodeName(native)) != native)
        return fail(QStringLiteral("the working folder's name is not valid UTF-8: %1").arg(QFile::decodeName(native)));
    return QFile::decodeName(native);
}

FolderFile::FolderFile(FolderFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_problem(other.m_problem),
      m_why(std::move(other.m_why)),
      m_path(std::move(other.m_path)),
      m_st(other.m_st)
{
}

Failure FolderFile::failure() const
{
    switch (m_problem) {
    case Problem::None:
        break;
    case Problem::Missing:
        return fail(FailureKind::Missing, m_why);
    case Problem::NotAFile:
        return fail(FailureKind::NotAFile, m_why);
    case Problem::BadName:
        return fail(FailureKind::BadName, m_why);
    case Problem::Outside:
        return fail(FailureKind::Outside, m_why);
    case Problem::TooLarge:
        return fail(FailureKind::TooLarge, m_why);
    case Problem::Unreadable:
        return fail(FailureKind::Unreadable, m_why);
    }
    return fail(m_why);
}

FolderFile& FolderFile::operator=(FolderFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_problem = other.m_problem;
        m_why = std::move(other.m_why);
        m_path = std::move(other.m_path);
        m_st = other.m_st;
    }
    return *this;
}

FolderFile::~FolderFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FolderFile::release()
{
    return std::exchange(m_fd, -1);
}

FolderFile FolderFile::open(const QString& path, const QString& gameFolder, const QString& folder, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    // The system would cut the name at its NUL and open another file.
    if (native.contains('\0'))
        return {Problem::BadName, QStringLiteral("cannot be opened: its name holds a NUL character")};
    if (!fitsTheFileSystem(native))
        return {Problem::BadName, QStringLiteral("cannot be opened: its name is longer than the file system allows")};
    const NameLookup found = lookUpName(gameFolder, path);
    if (found.match == NameLookup::Match::Ambiguous)
        return {Problem::Missing, QStringLiteral("is missing: %1 files match its name when case is ignored, and "
                                                 "the game cannot tell which is meant")
                                      .arg(found.candidates.size())};
    // The folder's spelling may differ too ("TXT"): it is the found path's own folder at the depth
    // of the folder asked for.
    QString foundFolder = folder;
    if (found.match == NameLookup::Match::IgnoringCase) {
        const QString root = asFolderPrefix(gameFolder);
        const qsizetype depth = folder.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
        const QStringList parts = found.path.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (folder.startsWith(root) && depth < parts.size())
            foundFolder = root + parts.first(depth).join(QLatin1Char('/'));
    }
    RegularFile opened = openRegularFile(QFile::encodeName(found.path).constData());
    if (opened.fd < 0) {
        const QString what = QString::fromLocal8Bit(opened.problem);
        switch (opened.kind) {
        case RegularFile::Kind::Missing:
            return {Problem::Missing, QStringLiteral("is missing")};
        case RegularFile::Kind::NotAFile:
            return {Problem::NotAFile, QStringLiteral("is %1").arg(what)};
        case RegularFile::Kind::Unreadable:
            break;
        }
        return {Problem::Unreadable, QStringLiteral("cannot be read (%1)").arg(what)};
    }
    FolderFile file;
    file.m_path = found.path;
    file.m_fd = opened.fd;
    file.m_st = opened.st;
    // Where the open really led, every link resolved; a link may stay inside, not lead out.
    const QString real = realPathOf("/proc/self/fd/" + QByteArray::number(opened.fd));
    const QString realGame = realPathOf(QFile::encodeName(gameFolder));
    const QString realFolder = realPathOf(QFile::encodeName(foundFolder));
    FolderFile refused;
    if (realGame.isEmpty() || realFolder.isEmpty() || !inside(realFolder, realGame))
        refused = {Problem::Outside, QStringLiteral("lies outside the game folder: its folder is %1").arg(realFolder)};
    else if (real.isEmpty() || !inside(real, realFolder) || real == realFolder)
        refused = {Problem::Outside, QStringLiteral("is a link that leads outside its folder, to %1").arg(real)};
    else if (maxBytes > 0 && opened.st.st_size > maxBytes)
        refused = {Problem::TooLarge, QStringLiteral("is larger than %1 MiB (%2 bytes)")
                                          .arg(maxBytes / (1024 * 1024))
                                          .arg(qint64(opened.st.st_size))};
    else {
        file.m_problem = Problem::None;
        file.m_why.clear();
        return file;
    }
    return refused;
}

} // namespace dorokan

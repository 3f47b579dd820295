// Paths and files of the story folder, opened so that no file of it can hang, flood or escape.
#pragma once

#include "core/expected.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include <sys/stat.h>

namespace dorokan {

// The text of a path given as the system's bytes, when it names the same bytes again; Qt would
// otherwise turn bytes that are not UTF-8 into U+FFFD and open another path, or none.
Expected<QString> pathText(const QByteArray& native);

// The folder the running program lies in (its real path), as the system's bytes ending in '/':
// the one place the program's own path is read.
Expected<QByteArray> programFolderBytes();

// The folder the running program lies in (its real path), as text.
Expected<QString> programFolder();

// The working folder, as text, when a relative path given to a tool is to be found from it: a
// working folder whose name is not UTF-8, or longer than PATH_MAX, would make Qt take the path
// from another folder (the name with U+FFFD in it, or "/"), so it is refused with the reason.
Expected<QString> workingFolder();

// A name looked up as Windows folders look names up, where story folders are written: the exact
// spelling when a file has it, otherwise the one file whose path below the base folder matches
// when case is ignored, each folder part and the extension alike.
struct NameLookup {
    enum class Match { Exact, IgnoringCase, Ambiguous, None };
    Match match = Match::None;
    // The path to open: the file found, or the path as asked when none or several match.
    QString path;
    // With Ambiguous: every path that matches when case is ignored, sorted.
    QStringList candidates;
};

// path lies inside base (a folder whose own spelling is taken as it is); a path outside it is
// looked up by its exact spelling only. Each folder it looks into is read once.
NameLookup lookUpName(const QString& base, const QString& path);

// While one lives, lookUpName on this thread keeps the folders it reads and reads none of them
// again: for a tool that looks up many names in a folder that does not change meanwhile. The game
// keeps none, since a story's files may change while it runs.
class FolderListings {
public:
    FolderListings();
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;
    struct Kept;

private:
    std::unique_ptr<Kept> m_kept;
    Kept* m_outer;
};

// Scripts and pictures larger than this are refused before they are read. It is far above any
// story's files (the bundled story's largest is a few KiB) and bounds every line read.
inline constexpr qint64 kMaxStoryFileBytes = 64LL * 1024 * 1024;

// A file of one folder of the game folder (txt/ or img/), open for reading, or why it is not.
class FolderFile {
public:
    enum class Problem { None, Missing, NotAFile, BadName, Outside, TooLarge, Unreadable };

    FolderFile() = default;
    FolderFile(FolderFile&& other) noexcept;
    FolderFile& operator=(FolderFile&& other) noexcept;
    FolderFile(const FolderFile&) = delete;
    FolderFile& operator=(const FolderFile&) = delete;
    ~FolderFile();

    // Opens path, a file that must lie inside folder, which must lie inside gameFolder. Refused,
    // without waiting: a name holding a NUL or longer than the file system allows; anything but
    // a regular file; a file whose real path (every link resolved) is not inside the folder's
    // real path, or a folder whose real path is not inside the game folder's; a file larger
    // than maxBytes. A name that matches only when case is ignored opens that file (lookUpName,
    // below the game folder); one that matches several so is missing.
    static FolderFile open(const QString& path, const QString& gameFolder, const QString& folder, qint64 maxBytes);

    bool ok() const { return m_fd >= 0; }
    Problem problem() const { return m_problem; }
    // Why it was refused, in words that follow the file's name ("is a named pipe, not a file").
    const QString& why() const { return m_why; }
    // The same, with its kind.
    Failure failure() const;
    // The file opened: the path asked for, or the one file that matches it when case is ignored.
    const QString& path() const { return m_path; }
    int fd() const { return m_fd; }
    const struct stat& facts() const { return m_st; }
    // Hands the descriptor over to the caller, who closes it.
    int release();

private:
    FolderFile(Problem problem, QString why) : m_problem(problem), m_why(std::move(why)) {}
    int m_fd = -1;
    Problem m_problem = Problem::Missing;
    QString m_why = QStringLiteral("is missing");
    QString m_path;
    struct stat m_st {};
};

} // namespace dorokan

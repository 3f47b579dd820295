// Opening a file of the game folder only when it is a regular file, without ever waiting.
#pragma once

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dorokan {

struct RegularFile {
    int fd = -1;       // open for reading, or -1
    struct stat st {}; // what was opened
    // When fd is -1: why, in a few words ("a named pipe, not a file"), and which of these it is.
    const char* problem = nullptr;
    enum class Kind { Missing, NotAFile, Unreadable } kind = Kind::Unreadable;
};

// A named pipe would block the open until a writer came, and a device reads without end; only a
// regular file is opened. It is checked before the open, and again on what the open gave, which
// does not wait: a pipe put in the file's place between the two cannot block the game either.
inline RegularFile openRegularFile(const char* path)
{
    RegularFile file;
    auto kind = [](mode_t mode) -> const char* {
        if (S_ISREG(mode))
            return nullptr;
        if (S_ISDIR(mode))
            return "a folder, not a file";
        if (S_ISFIFO(mode))
            return "a named pipe, not a file";
        if (S_ISCHR(mode) || S_ISBLK(mode))
            return "a device, not a file";
        return "not a regular file";
    };
    struct stat before {};
    if (::stat(path, &before) != 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        file.problem = missing ? "no such file" : std::strerror(errno);
        file.kind = missing ? RegularFile::Kind::Missing : RegularFile::Kind::Unreadable;
        return file;
    }
    if ((file.problem = kind(before.st_mode))) {
        file.kind = RegularFile::Kind::NotAFile;
        return file;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.problem = std::strerror(errno);
        return file;
    }
    if (::fstat(fd, &file.st) != 0 || (file.problem = kind(file.st.st_mode))) {
        if (!file.problem)
            file.problem = std::strerror(errno);
        else
            file.kind = RegularFile::Kind::NotAFile;
        ::close(fd);
        return file;
    }
    // Reading a regular file never waits; the flag goes so that the file reads as any other.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.fd = fd;
    return file;
}

} // namespace dorokan

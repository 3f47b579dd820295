// A script file read one line at a time, as bytes split at CR LF, LF or CR.
#pragma once

#include "core/expected.h"

#include <QString>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace dorokan {

class ScriptFile {
public:
    // Fails, with the reason, when the file cannot be opened for reading (missing, a folder, no
    // permission).
    Expected<std::monostate> open(const QString& path);
    void close();
    bool isOpen() const { return m_file != nullptr; }
    // True when no line is left. A final line end makes no extra empty line.
    bool atEnd();
    // The next line's bytes without its end; nullopt at the end or when nothing is open.
    std::optional<std::string> readLineBytes();
    // The next line decoded from code page 932; throws RuntimeError past the end or when closed.
    QString readLine();

private:
    int peekByte();
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> m_file;
    std::string m_line;
};

// The file for a name inside a folder: a backslash in the name is a folder separator, as story
// files were written on Windows. A name that would reach outside the folder (absolute, or ".."
// climbing out of it) has no file there.
std::optional<QString> fileInFolder(const QString& folder, const QString& name, const QString& suffix);

// The same path as the player should see it named, whether or not it lies inside.
QString joinedPath(const QString& folder, const QString& name, const QString& suffix);

} // namespace dorokan

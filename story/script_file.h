// A script file read one line at a time, as bytes split at CR LF, LF or CR.
#pragma once

#include "core/expected.h"
#include "core/files.h"

#include <QString>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace dorokan {

class ScriptFile {
public:
    // Opens a script of folder (txt/) inside gameFolder, by FolderFile's rules with a script's
    // size limit; fails with the reason, in words that follow the file's name.
    Expected<std::monostate> open(const QString& path, const QString& gameFolder, const QString& folder);
    // Why the last open failed.
    FolderFile::Problem problem() const { return m_problem; }
    void close();
    bool isOpen() const { return m_file != nullptr; }
    // The file open: the path asked for, or the one that matches it when case is ignored.
    const QString& path() const { return m_path; }
    // True when no line is left. A final line end makes no extra empty line.
    bool atEnd();
    // The next line's bytes without its end; nullopt at the end, when nothing is open, and once
    // the file has given all that one open may read (pastLimit()).
    std::optional<std::string> readLineBytes();
    // The next line decoded from code page 932; throws RuntimeError past the end, when closed,
    // and for a line that would take the reading past the limit.
    QString readLine();
    // Whether the reading stopped at the limit of a script's size: the file grew after it was
    // opened, and no more of it is read.
    bool pastLimit() const { return m_left < 0; }

private:
    int peekByte();
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> m_file;
    std::string m_line;
    QString m_path;
    // What may still be read from this open: the size limit holds however the file changes after
    // the open, so that one line of a file grown to gigabytes cannot take all memory. -1 once a
    // read has run into it.
    qint64 m_left = 0;
    FolderFile::Problem m_problem = FolderFile::Problem::None;
};

} // namespace dorokan

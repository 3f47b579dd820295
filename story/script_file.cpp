// Reading script files line by line.
#include "story/script_file.h"

#include "core/runtime_error.h"
#include "story/cp932.h"

#include <QFile>

#include <cstdio>

#include <sys/stat.h>

namespace dorokan {

Expected<std::monostate> ScriptFile::open(const QString& path, const QString& gameFolder, const QString& folder)
{
    close();
    FolderFile file = FolderFile::open(path, gameFolder, folder, kMaxStoryFileBytes);
    m_problem = file.problem();
    if (!file.ok())
        return file.failure();
    m_file.reset(::fdopen(file.fd(), "rb"));
    if (!m_file) {
        m_problem = FolderFile::Problem::Unreadable;
        return fail(FailureKind::Unreadable, QStringLiteral("cannot be read"));
    }
    m_path = file.path();
    file.release();
    m_left = kMaxStoryFileBytes;
    return std::monostate{};
}

void ScriptFile::close()
{
    m_file.reset();
    m_path.clear();
    m_left = 0;
}

int ScriptFile::peekByte()
{
    const int c = std::getc(m_file.get());
    if (c != EOF)
        std::ungetc(c, m_file.get());
    return c;
}

bool ScriptFile::atEnd()
{
    return !m_file || peekByte() == EOF;
}

std::optional<std::string> ScriptFile::readLineBytes()
{
    if (!m_file || pastLimit() || peekByte() == EOF)
        return std::nullopt;
    std::FILE* f = m_file.get();
    // A file that has grown past the limit since it was opened is read no further, at once:
    // its next line could be all the rest of it.
    struct stat st {};
    if (::fstat(::fileno(f), &st) == 0 && st.st_size > kMaxStoryFileBytes) {
        m_left = -1;
        return std::nullopt;
    }
    m_line.clear();
    for (;;) {
        if (m_left == 0) {
            // The file has grown past the limit since it was opened: the line is given up, its
            // memory handed back, and nothing more of the file is read.
            m_left = -1;
            std::string().swap(m_line);
            return std::nullopt;
        }
        const int c = std::getc(f);
        if (c == EOF)
            break;
        --m_left;
        if (c == '\n')
            break;
        if (c == '\r') {
            const int n = std::getc(f);
            if (n == '\n')
                --m_left;
            else if (n != EOF)
                std::ungetc(n, f);
            break;
        }
        m_line.push_back(static_cast<char>(c));
    }
    return m_line;
}

QString ScriptFile::readLine()
{
    if (!m_file)
        throw RuntimeError("bad file name or number");
    auto bytes = readLineBytes();
    if (!bytes && pastLimit())
        throw RuntimeError("the script has grown past its size limit");
    if (!bytes)
        throw RuntimeError("input past end of file");
    return cp932ToText(*bytes);
}

} // namespace dorokan

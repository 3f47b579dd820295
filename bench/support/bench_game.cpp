// The benchmarks' game folder, window and memory readings.
#include "bench/support/bench_game.h"

#include <QDir>
#include <QFile>

#include "story/cp932.h"

#include <fstream>
#include <stdexcept>

namespace dorokan::bench {

std::string toCp932(const QString& text)
{
    auto bytes = encodeCp932(text);
    if (!bytes)
        throw std::runtime_error("text not in CP932");
    return *bytes;
}

BenchFolder::BenchFolder()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("txt"));
    QDir(m_dir.path()).mkpath(QStringLiteral("img"));
}

bool BenchFolder::script(const QString& name, const QStringList& lines)
{
    std::string bytes;
    for (const QString& line : lines)
        bytes += toCp932(line) + "\r\n";
    return scriptBytes(name, bytes);
}

bool BenchFolder::scriptBytes(const QString& name, const std::string& bytes)
{
    QFile f(m_dir.path() + QStringLiteral("/txt/") + name + QStringLiteral(".dat"));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

QString BenchFolder::picturePath(const QString& name) const
{
    return m_dir.path() + QStringLiteral("/img/") + name + QStringLiteral(".jpg");
}

BenchGame::BenchGame(const QString& folder, Clock& clock)
{
    FrmServices services;
    services.clock = &clock;
    services.random = &m_random;
    services.messageBox = &m_messages;
    services.screen.size = QSize(1920, 1080);
    services.programFolder = folder;
    services.countFrame = false;
    m_frm = std::make_unique<Frm>(services);
}

namespace {

long statusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return -1;
}

} // namespace

long residentKb()
{
    return statusKb("VmRSS:");
}

long peakResidentKb()
{
    return statusKb("VmHWM:");
}

} // namespace dorokan::bench

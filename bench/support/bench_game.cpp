// The benchmarks' game folder, window and memory readings.
#include "bench/support/bench_game.h"

#include <QDir>
#include <QFile>

#include "tests/kit/cp932.h"

namespace dorokan::bench {

BenchFolder::BenchFolder()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("txt"));
    QDir(m_dir.path()).mkpath(QStringLiteral("img"));
}

bool BenchFolder::script(const QString& name, const QStringList& lines)
{
    std::string bytes;
    for (const QString& line : lines)
        bytes += test::toCp932(line) + "\r\n";
    return scriptBytes(name, bytes);
}

bool BenchFolder::scriptBytes(const QString& name, const std::string& bytes)
{
    QFile f(m_dir.path() + QStringLiteral("/txt/") + name + QStringLiteral(".dat"));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

QString BenchFolder::picturePath(const QString& name) const
{
    return m_dir.path() + QStringLiteral("/img/") + name + QStringLiteral(".jpg");
}

BenchGame::BenchGame(const QString& folder, Clock& clock)
{
    m_frm = std::make_unique<Frm>(FrmServices{
        .clock = clock,
        .random = m_random,
        .messageBox = m_messages,
        .sound = m_silence,
        .screen = ScreenInfo{.size = QSize(1920, 1080)},
        .programFolder = folder,
        .countFrame = false,
    });
}

} // namespace dorokan::bench

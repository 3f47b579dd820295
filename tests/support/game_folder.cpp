// The test game folder and the parsed replay session.
#include "tests/support/game_folder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "tests/kit/wave.h"

#include <cstring>
#include <stdexcept>

namespace dorokan::test {

QImage solid(QColor color, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

GameFolder::GameFolder()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("txt"));
    QDir(m_dir.path()).mkpath(QStringLiteral("img"));
}

void GameFolder::file(const QString& relativePath, const std::string& bytes)
{
    const QString full = m_dir.path() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write test file");
    f.write(bytes.data(), qint64(bytes.size()));
}

void GameFolder::script(const QString& name, const QString& text)
{
    QString t = text;
    if (!t.contains(QLatin1Char('\r')))
        t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    scriptBytes(name, toCp932(t));
}

void GameFolder::scriptBytes(const QString& name, const std::string& bytes)
{
    file(QStringLiteral("txt/") + name + QStringLiteral(".dat"), bytes);
}

void GameFolder::picture(const QString& name, const QImage& image, const char* format)
{
    const QString full = m_dir.path() + QStringLiteral("/img/") + name + QStringLiteral(".jpg");
    QDir().mkpath(QFileInfo(full).path());
    if (!image.save(full, format, 95))
        throw std::runtime_error("cannot write test picture");
}

void GameFolder::pictureBytes(const QString& name, const std::string& bytes)
{
    file(QStringLiteral("img/") + name + QStringLiteral(".jpg"), bytes);
}

void GameFolder::music(int milliseconds, int rate)
{
    const auto samples = std::uint32_t(std::int64_t(rate) * milliseconds / 1000);
    QByteArray data;
    for (std::uint32_t i = 0; i < samples; ++i)
        put16(data, std::uint16_t((i % 64) * 256));
    file(QStringLiteral("bgm.wav"), waveFile({WavePcm, 1, std::uint32_t(rate), 16}, data).toStdString());
}

Replay::Replay(const QString& folder, QSize screen, double dpi, std::optional<QMargins> frame)
{
    ReplayOptions o;
    o.gameFolder = folder;
    o.seed = 1;
    o.screen = screen;
    o.dpi = dpi;
    o.frame = frame;
    m_session = std::make_unique<ReplaySession>(o);
}

namespace {

QJsonObject parse(const QString& line)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << line.toStdString();
    return doc.object();
}

} // namespace

QJsonObject Replay::start()
{
    return parse(m_session->start());
}

QJsonObject Replay::apply(const QString& event)
{
    auto line = m_session->apply(event);
    EXPECT_TRUE(line.ok()) << event.toStdString() << ": " << (line.ok() ? "" : line.error().toStdString());
    return line.ok() ? parse(*line) : QJsonObject();
}

QJsonObject Replay::run(const QString& events)
{
    QJsonObject last;
    for (const QString& e : events.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        last = apply(e.trimmed());
    return last;
}

} // namespace dorokan::test

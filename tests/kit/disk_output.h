// The real sound device on SDL's disk driver, which writes into a file what a player would hear,
// and the format it writes in: the one the device names on dorokan.music as it opens the output.
#pragma once

#include "music/sdl_device.h"
#include "tests/kit/sdl_device.h"
#include "tests/kit/sine.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace dorokan::test {

// Hears the line the device says on dorokan.music's debug level as it opens the output, which
// the sound thread says before the output counts as up. One watch at a time.
class OutputFormatWatch {
public:
    OutputFormatWatch()
    {
        std::lock_guard guard(watchLock());
        named() = std::nullopt;
        m_before = qInstallMessageHandler(&OutputFormatWatch::handle);
        previous() = m_before;
        QLoggingCategory::setFilterRules(QStringLiteral("dorokan.music.debug=true"));
    }
    ~OutputFormatWatch()
    {
        QLoggingCategory::setFilterRules(QString());
        std::lock_guard guard(watchLock());
        qInstallMessageHandler(m_before);
        previous() = nullptr;
    }
    OutputFormatWatch(const OutputFormatWatch&) = delete;
    OutputFormatWatch& operator=(const OutputFormatWatch&) = delete;

    // The format of the output opened last while watching, if one was.
    std::optional<HeardFormat> format() const
    {
        std::lock_guard guard(watchLock());
        return named();
    }

private:
    static std::mutex& watchLock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::optional<HeardFormat>& named()
    {
        static std::optional<HeardFormat> format;
        return format;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        static const QRegularExpression line(
            QStringLiteral("^output: (\\d+) Hz, (\\d+) channels, format 0x([0-9a-f]+)"));
        QtMessageHandler forward = nullptr;
        {
            std::lock_guard guard(watchLock());
            if (type == QtDebugMsg && context.category && qstrcmp(context.category, "dorokan.music") == 0) {
                if (const auto m = line.match(message); m.hasMatch())
                    named() = HeardFormat{static_cast<std::uint16_t>(m.captured(3).toUInt(nullptr, 16)),
                                          m.captured(2).toInt(), m.captured(1).toInt()};
                return;
            }
            forward = previous();
        }
        if (forward)
            forward(type, context, message);
    }

    QtMessageHandler m_before = nullptr;
};

// Has SDL, once it starts, write into file through its disk driver, which sleeps delayMs after
// each period it writes: a small delay runs faster than real time.
inline void useDiskDriver(const QString& file, int delayMs)
{
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", file.toUtf8());
    qputenv("SDL_DISKAUDIODELAY", QByteArray::number(delayMs));
}

// A real SdlDevice writing through the disk driver into a file; the driver sleeps delayMs after
// each period it writes, so a small delay runs faster than real time.
class DiskOutput {
public:
    static Expected<std::unique_ptr<DiskOutput>> start(const QString& file, int delayMs)
    {
        auto out = std::unique_ptr<DiskOutput>(new DiskOutput(file));
        useDiskDriver(file, delayMs);
        auto made = startedSdlDevice();
        if (!made)
            return fail(made.error());
        out->m_device = std::move(*made);
        return out;
    }

    SdlDevice& device() { return *m_device; }
    // The output's format once a wave has opened it.
    std::optional<HeardFormat> format() const { return m_watch.format(); }

    // Plays the open wave from where it stands, or has start() play it as the game would, and
    // gives what the driver wrote from then on, once that is seconds of the output long (or what
    // it holds after a minute).
    QByteArray play(double seconds, const std::function<void()>& start = {})
    {
        const std::optional<HeardFormat> heard = format();
        if (!heard)
            return {};
        // The file grows as its buffer is flushed, not by whole frames.
        const qint64 written = QFileInfo(m_file).size();
        const qint64 from = written - written % heard->frameBytes();
        const auto wanted = from + static_cast<qint64>(seconds * heard->rate) * heard->frameBytes();
        if (start)
            start();
        else
            m_device->play();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (QFileInfo(m_file).size() < wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
            return {};
        return file.read(wanted - from);
    }

private:
    explicit DiskOutput(const QString& file) : m_file(file) {}

    QString m_file;
    OutputFormatWatch m_watch;
    std::unique_ptr<SdlDevice> m_device;
};

} // namespace dorokan::test

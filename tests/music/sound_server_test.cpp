// The real SDL device through a private PulseAudio, as on a desktop: the buffer the game asks
// the server for.
#include "music/sdl_device.h"
#include "tests/kit/wave.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace dorokan {
namespace {

class PrivatePulseAudio {
public:
    PrivatePulseAudio()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty() || !m_dir.isValid())
            return;
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("HOME"), m_dir.path());
        m_server.setProcessEnvironment(env);
        m_server.setProgram(program);
        m_server.setArguments({QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                               QStringLiteral("-n"), QStringLiteral("--load=module-null-sink sink_name=cap"),
                               QStringLiteral("--load=module-native-protocol-unix")});
        m_server.start();
        if (!m_server.waitForStarted())
            return;
        for (int i = 0; i < 100 && !m_up; ++i) {
            m_up = pactl({QStringLiteral("info")}).has_value();
            if (!m_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PrivatePulseAudio()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished();
    }

    bool up() const { return m_up; }
    QString runtimeDir() const { return m_dir.path(); }

    std::optional<QString> pactl(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("pactl"), args);
        if (!p.waitForFinished(5000) || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    bool m_up = false;
};

// The server's own figure for what it holds of the game's stream in its buffer: the most of ten
// readings once the stream plays, as it runs down between the server's requests.
std::optional<int> heldAheadMs(const PrivatePulseAudio& server)
{
    static const QRegularExpression latency(QStringLiteral("Buffer Latency: (\\d+) usec"));
    std::optional<int> most;
    int readings = 0;
    for (int i = 0; i < 100 && readings < 10; ++i) {
        if (const auto out = server.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")})) {
            const auto m = latency.match(*out);
            if (m.hasMatch() && m.captured(1).toInt() > 0) {
                ++readings;
                most = std::max(most.value_or(0), m.captured(1).toInt() / 1000);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return most;
}

// SDL asks a server for one period's buffer, 93 ms at 44.1 kHz, and the server then woke the
// game every 26 ms; the game asks for 200 ms, where the player has not asked for a buffer, and
// the player's own choice stands.
TEST(SoundServer, TheGameAsksForARestfulBufferWhereThePlayerChoseNone)
{
    struct Row {
        const char* players; // PULSE_LATENCY_MSEC as the player set it, or none
        int atLeastMs;
        int atMostMs;
    } rows[] = {
        // The server keeps about three fifths of the buffer asked for: 120 ms of 200, where the
        // 93 ms that SDL asks for of itself gave 66.
        {nullptr, 100, 200},
        {"40", 1, 50},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wave = dir.filePath(QStringLiteral("bgm.wav"));
    ASSERT_TRUE(test::writeFile(wave, test::waveFile({test::WavePcm, 1, 44100, 16}, QByteArray(4 * 44100 * 2, 9))));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.players ? row.players : "none");
        PrivatePulseAudio server;
        if (!server.up())
            GTEST_SKIP() << "pulseaudio and pactl are needed (scripts/setup installs them)";
        qputenv("XDG_RUNTIME_DIR", server.runtimeDir().toUtf8());
        qunsetenv("SDL_AUDIODRIVER");
        qunsetenv("PIPEWIRE_LATENCY");
        if (row.players)
            qputenv("PULSE_LATENCY_MSEC", row.players);
        else
            qunsetenv("PULSE_LATENCY_MSEC");
        SdlDevice::askServersForRestfulBuffers();
        std::optional<int> held;
        {
            SdlDevice device;
            ASSERT_TRUE(device.open(wave.toStdString()));
            device.play();
            device.start();
            ASSERT_TRUE(device.waitUntilStarted());
            held = heldAheadMs(server);
        }
        ASSERT_TRUE(held.has_value()) << "the game's stream never reached the server";
        EXPECT_GE(*held, row.atLeastMs);
        EXPECT_LE(*held, row.atMostMs);
    }
    qunsetenv("PULSE_LATENCY_MSEC");
    qunsetenv("PIPEWIRE_LATENCY");
    qunsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace dorokan

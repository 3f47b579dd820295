// The game's music through the sound servers players run: a private PulseAudio, and PipeWire
// with its pulse layer where it starts, each with a null sink whose monitor is recorded. The
// waves are sines that loop seamlessly in themselves, so a silent frame or a step in what the
// sink mixed is the game's; a server that cannot start here skips with its reason.
#include "tests/kit/sine.h"
#include "tests/support/game_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace dorokan {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSinkRate = 48000;
// Float samples as parec writes them, in the sink's own two channels: a downmix of the recorder's
// own would add the channels up, past full scale where the server did not go.
const test::HeardFormat kRecorded{0x8120, 2, kSinkRate};

enum class Server { PulseAudio, PipeWire };

const char* nameOf(Server s)
{
    return s == Server::PulseAudio ? "PulseAudio" : "PipeWire";
}

// One private sound server in a runtime folder of its own, with the null sink "cap" as its
// default; everything it started ends with it.
class SoundServer {
public:
    explicit SoundServer(Server kind) : m_kind(kind) {}
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    ~SoundServer() { kill(); }

    // Empty when it is up; otherwise why not.
    QString start()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no folder for the server");
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_env.insert(QStringLiteral("HOME"), m_dir.path());
        m_env.remove(QStringLiteral("PULSE_SERVER"));
        m_env.remove(QStringLiteral("SDL_AUDIODRIVER"));
        if (m_kind == Server::PulseAudio) {
            if (!spawn(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                        QStringLiteral("--load=module-null-sink sink_name=cap rate=%1").arg(kSinkRate),
                        QStringLiteral("--load=module-native-protocol-unix")}))
                return QStringLiteral("pulseaudio is not installed");
            if (!waitForPactl())
                return QStringLiteral("pulseaudio did not answer pactl info: ") + m_log;
            return {};
        }
        // PipeWire wants a session bus, and takes its null sink through its pulse layer.
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        for (const char* needed : {"pipewire", "wireplumber", "pipewire-pulse"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(needed)).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QLatin1String(needed));
        if (dbus.isEmpty())
            return QStringLiteral("dbus-daemon is not installed");
        QProcess bus;
        bus.setProcessEnvironment(m_env);
        bus.start(dbus, {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                         QStringLiteral("--print-pid=1")});
        if (!bus.waitForFinished(10000) || bus.exitCode() != 0)
            return QStringLiteral("dbus-daemon did not start");
        const QStringList printed = QString::fromUtf8(bus.readAllStandardOutput()).split(QLatin1Char('\n'));
        if (printed.size() < 2)
            return QStringLiteral("dbus-daemon said no address");
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), printed[0].trimmed());
        m_busPid = printed[1].trimmed().toLongLong();
        m_env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), m_dir.path());
        spawn(QStringLiteral("pipewire"), {});
        spawn(QStringLiteral("wireplumber"), {});
        spawn(QStringLiteral("pipewire-pulse"), {});
        if (!waitForPactl())
            return QStringLiteral("pipewire-pulse did not answer pactl info: ") + m_log;
        if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=cap"),
                    QStringLiteral("rate=%1").arg(kSinkRate)}))
            return QStringLiteral("PipeWire took no null sink");
        // The sink appears a moment after it is loaded, and the session manager takes a moment
        // more to follow the choice.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!pactl({QStringLiteral("get-default-sink")}, QStringLiteral("cap"))) {
            if (Clock::now() > deadline)
                return QStringLiteral("PipeWire's null sink did not become the default");
            pactl({QStringLiteral("set-default-sink"), QStringLiteral("cap")});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    const QProcessEnvironment& env() const { return m_env; }

    // Every process of the server ends at once, as a crash would end it.
    void kill()
    {
        for (auto& p : m_processes) {
            p->kill();
            p->waitForFinished(5000);
        }
        m_processes.clear();
        if (m_busPid > 0)
            ::kill(static_cast<pid_t>(m_busPid), SIGKILL);
        m_busPid = 0;
    }

    // Runs pactl; true when it succeeded (and, given want, printed it).
    bool pactl(const QStringList& args, const QString& want = {}) const
    {
        const std::optional<QString> out = pactlPrints(args);
        return out && (want.isEmpty() || out->trimmed() == want);
    }
    // What pactl printed, where it succeeded.
    std::optional<QString> pactlPrints(const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("pactl"), args);
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private:
    bool spawn(const QString& program, const QStringList& args)
    {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return false;
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(program, args);
        if (!p->waitForStarted())
            return false;
        m_processes.push_back(std::move(p));
        return true;
    }

    bool waitForPactl()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (pactl({QStringLiteral("info")}))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (auto& p : m_processes)
            m_log += QString::fromUtf8(p->readAll()).right(400);
        return false;
    }

    Server m_kind;
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    qint64 m_busPid = 0;
    QString m_log;
};

// What the sink mixed: its monitor, recorded as 32-bit float stereo at the sink's rate.
class Recording {
public:
    Recording(const SoundServer& server, const QString& file) : m_file(file)
    {
        m_parec.setProcessEnvironment(server.env());
        m_parec.setStandardOutputFile(file);
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("-d"), QStringLiteral("cap.monitor"), QStringLiteral("--format=float32le"),
                       QStringLiteral("--rate=%1").arg(kSinkRate), QStringLiteral("--channels=2")});
        m_parec.waitForStarted();
    }
    ~Recording() { stop(); }
    void stop()
    {
        if (m_parec.state() != QProcess::NotRunning) {
            m_parec.terminate();
            m_parec.waitForFinished(5000);
        }
    }
    double seconds() const
    {
        return static_cast<double>(QFileInfo(m_file).size()) / kRecorded.frameBytes() / kSinkRate;
    }
    QByteArray bytes() const
    {
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString m_file;
    QProcess m_parec;
};

struct Peak {
    double peak = 0;
    bool finite = true;
};

Peak peakOf(const QByteArray& recorded)
{
    Peak p;
    for (qsizetype i = 0; i + 4 <= recorded.size(); i += 4) {
        float f = 0;
        std::memcpy(&f, recorded.constData() + i, 4);
        if (!std::isfinite(f))
            p.finite = false;
        else
            p.peak = std::max(p.peak, double(std::abs(f)));
    }
    return p;
}

// The game, from a copy of it in the folder, playing through the server.
class Game {
public:
    // players: what the player set in the environment beside the server's own.
    Game(const test::GameFolder& folder, const SoundServer& server, const QProcessEnvironment& players = {})
    {
        const QString program = folder.path() + QStringLiteral("/dorokan");
        QFile::copy(qEnvironmentVariable("DOROKAN_GAME_DIR") + QStringLiteral("/dorokan"), program);
        QProcessEnvironment env = server.env();
        env.insert(players);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("dorokan.music.debug=true"));
        m_p.setProcessEnvironment(env);
        m_p.start(program, {});
        m_p.waitForStarted();
    }
    ~Game() { end(); }
    bool running() const { return m_p.state() == QProcess::Running; }
    // Lets the game run for ms, gathering what it prints.
    void runFor(int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && running()) {
            m_p.waitForFinished(50);
            m_printed += QString::fromUtf8(m_p.readAllStandardError());
        }
    }
    void end()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.terminate();
            m_p.waitForFinished(10000);
        }
        m_printed += QString::fromUtf8(m_p.readAllStandardError());
    }
    const QString& printed() const { return m_printed; }

private:
    QProcess m_p;
    QString m_printed;
};

constexpr double kPassSeconds = 0.5;
constexpr int kCyclesPerPass = 220;
constexpr double kHz = kCyclesPerPass / kPassSeconds;

enum class Expect { Seamless, Finite };

struct ServerRow {
    const char* name;
    test::WaveFormat format;
    Expect expect;
    // Poison in the middle of the float sine: NaN, infinities and 1e38.
    bool poisoned = false;
};

const ServerRow kRows[] = {
    {"Mono16Bit44100", {test::WavePcm, 1, 44100, 16}, Expect::Seamless},
    {"Stereo16Bit48000", {test::WavePcm, 2, 48000, 16}, Expect::Seamless},
    {"Mono8Bit22050", {test::WavePcm, 1, 22050, 8}, Expect::Seamless},
    {"Stereo24Bit96000", {test::WavePcm, 2, 96000, 24}, Expect::Seamless},
    {"MonoFloat44100", {test::WaveFloat, 1, 44100, 32}, Expect::Seamless},
    // Neither server takes 5 channels through SDL, nor 500 kHz at all.
    {"FiveChannels48000", {test::WavePcm, 5, 48000, 16}, Expect::Seamless},
    {"Mono16Bit500000", {test::WavePcm, 1, 500000, 16}, Expect::Seamless},
    {"FloatPoisoned", {test::WaveFloat, 2, 48000, 32}, Expect::Finite, true},
};

struct Param {
    Server server;
    ServerRow row;
};

void PrintTo(const Param& p, std::ostream* os)
{
    *os << nameOf(p.server) << "_" << p.row.name;
}

QByteArray rowWave(const ServerRow& row)
{
    const int frames = static_cast<int>(kPassSeconds * row.format.rate);
    QByteArray data = test::seamlessSine(row.format, frames, kCyclesPerPass);
    if (row.poisoned) {
        const float poison[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1e38f, -1e38f};
        for (std::size_t i = 0; i < std::size(poison); ++i)
            std::memcpy(data.data() + (frames / 2 + static_cast<int>(i) * 97) * row.format.frameBytes(), &poison[i], 4);
    }
    return test::waveFile(row.format, data);
}

void startServer(SoundServer& server)
{
    if (const QString why = server.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
}

class ServerCapture : public testing::TestWithParam<Param> {};

// Every row through the server: 3.5 s recorded, the loop's seams in it and its peak.
TEST_P(ServerCapture, TheLoopIsHeardWholeThroughTheServer)
{
    const ServerRow& row = GetParam().row;
    SoundServer server(GetParam().server);
    startServer(server);
    if (IsSkipped())
        return;
    test::GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("町はずれの丘に、古い牢屋がある。"));
    game.file(QStringLiteral("bgm.wav"), rowWave(row).toStdString());
    Recording recording(server, game.path() + QStringLiteral("/heard.raw"));
    Game player(game, server);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (player.running() && recording.seconds() < 4.5 && Clock::now() < deadline)
        player.runFor(100);
    ASSERT_TRUE(player.running()) << player.printed().toStdString();
    recording.stop();
    player.end();
    const QByteArray heard = recording.bytes();
    const test::LoopReport report = test::analyseLoop(heard, kRecorded, kHz, kPassSeconds);
    const Peak peak = peakOf(heard);
    std::cout << "server row " << nameOf(GetParam().server) << " " << row.name << ": " << report.seconds
              << " s, silent frames " << report.silentFrames << ", steps " << report.steps << ", peak " << peak.peak
              << (peak.finite ? "" : " (not finite)") << "\n";
    EXPECT_GE(report.seconds, 3.0) << "not heard: " << player.printed().toStdString();
    EXPECT_TRUE(peak.finite);
    EXPECT_LE(peak.peak, 1.0);
    EXPECT_EQ(report.silentFrames, 0);
    if (row.expect == Expect::Seamless) {
        EXPECT_EQ(report.steps, 0) << "worst residual " << report.worst << " against " << report.reference;
    }
}

std::vector<Param> allRows()
{
    std::vector<Param> all;
    for (Server s : {Server::PulseAudio, Server::PipeWire})
        for (const ServerRow& r : kRows)
            all.push_back({s, r});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerCapture, testing::ValuesIn(allRows()),
                         [](const testing::TestParamInfo<Param>& info) {
                             return std::string(nameOf(info.param.server)) + "_" + info.param.row.name;
                         });

class ServerMoments : public testing::TestWithParam<Server> {};

// Without an opening script the not-found box waits at start-up: the music loops behind it,
// recorded for ten seconds, many times the wave's length.
TEST_P(ServerMoments, TheMusicLoopsTenSecondsBehindTheNotFoundBox)
{
    SoundServer server(GetParam());
    startServer(server);
    if (IsSkipped())
        return;
    const test::WaveFormat format{test::WavePcm, 1, 44100, 16};
    test::GameFolder game;
    game.file(QStringLiteral("bgm.wav"),
              test::waveFile(format, test::seamlessSine(format, 22050, kCyclesPerPass)).toStdString());
    Recording recording(server, game.path() + QStringLiteral("/heard.raw"));
    Game player(game, server);
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    while (player.running() && recording.seconds() < 11.5 && Clock::now() < deadline)
        player.runFor(100);
    ASSERT_TRUE(player.running()) << player.printed().toStdString();
    recording.stop();
    player.end();
    const test::LoopReport report = test::analyseLoop(recording.bytes(), kRecorded, kHz, kPassSeconds);
    std::cout << "server row " << nameOf(GetParam()) << " box: " << report.seconds << " s, silent frames "
              << report.silentFrames << ", steps " << report.steps << "\n";
    EXPECT_GE(report.seconds, 10.0) << "the music stopped behind the box";
    EXPECT_EQ(report.silentFrames, 0);
    EXPECT_EQ(report.steps, 0) << "worst residual " << report.worst << " against " << report.reference;
}

// Beside a float wave of nothing but NaN another program's sine on the same sink is heard at its
// own level: the game's stream mixes in as silence, never as NaN.
TEST_P(ServerMoments, AnotherProgramIsHeardBesideAPoisonedWave)
{
    SoundServer server(GetParam());
    startServer(server);
    if (IsSkipped())
        return;
    test::GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("町はずれの丘に、古い牢屋がある。"));
    QByteArray poison;
    for (int i = 0; i < 48000; ++i) {
        const float f = std::numeric_limits<float>::quiet_NaN();
        poison.append(reinterpret_cast<const char*>(&f), 4);
    }
    game.file(QStringLiteral("bgm.wav"), test::waveFile({test::WaveFloat, 1, 48000, 32}, poison).toStdString());
    // The other program: paplay with a 16-bit sine at half of full scale.
    const test::WaveFormat other{test::WavePcm, 1, kSinkRate, 16};
    QByteArray sine = test::seamlessSine(other, kSinkRate * 8, 8 * 440);
    // 0.8 of full scale as made; halved here to 0.4.
    for (qsizetype i = 0; i + 2 <= sine.size(); i += 2) {
        std::int16_t v = 0;
        std::memcpy(&v, sine.constData() + i, 2);
        v = static_cast<std::int16_t>(v / 2);
        std::memcpy(sine.data() + i, &v, 2);
    }
    ASSERT_TRUE(test::writeFile(game.path() + QStringLiteral("/other.wav"), test::waveFile(other, sine)));
    Game player(game, server);
    player.runFor(1500);
    ASSERT_TRUE(player.running()) << player.printed().toStdString();
    Recording recording(server, game.path() + QStringLiteral("/heard.raw"));
    QProcess paplay;
    paplay.setProcessEnvironment(server.env());
    paplay.start(QStringLiteral("paplay"), {game.path() + QStringLiteral("/other.wav")});
    ASSERT_TRUE(paplay.waitForStarted());
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (player.running() && recording.seconds() < 4.0 && Clock::now() < deadline)
        player.runFor(100);
    recording.stop();
    paplay.kill();
    paplay.waitForFinished();
    ASSERT_TRUE(player.running()) << player.printed().toStdString();
    player.end();
    const Peak peak = peakOf(recording.bytes());
    std::cout << "server row " << nameOf(GetParam()) << " second stream beside NaN: peak " << peak.peak
              << (peak.finite ? "" : " (not finite)") << "\n";
    EXPECT_TRUE(peak.finite);
    EXPECT_NEAR(peak.peak, 0.4, 0.02) << "the other program's sine is not heard at its level";
}

// The server ends under the game mid-play: the game runs on silent, says so at most once, and
// ends when asked, without a fault.
TEST_P(ServerMoments, TheGameRunsOnWhenTheServerIsKilledMidPlay)
{
    SoundServer server(GetParam());
    startServer(server);
    if (IsSkipped())
        return;
    const test::WaveFormat format{test::WavePcm, 2, 48000, 16};
    test::GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("町はずれの丘に、古い牢屋がある。"));
    game.file(QStringLiteral("bgm.wav"),
              test::waveFile(format, test::seamlessSine(format, 24000, kCyclesPerPass)).toStdString());
    Recording recording(server, game.path() + QStringLiteral("/heard.raw"));
    Game player(game, server);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (player.running() && recording.seconds() < 1.5 && Clock::now() < deadline)
        player.runFor(100);
    ASSERT_GE(recording.seconds(), 1.5) << "nothing recorded: " << player.printed().toStdString();
    server.kill();
    player.runFor(3000);
    ASSERT_TRUE(player.running()) << "the game ended with the server: " << player.printed().toStdString();
    player.end();
    EXPECT_FALSE(player.printed().contains(QLatin1String("terminate called"))) << player.printed().toStdString();
    EXPECT_FALSE(player.printed().contains(QLatin1String("a fault ended"))) << player.printed().toStdString();
}

// PipeWire's PulseAudio service asks a client for more at every cycle of its graph, unless the
// client names a larger smallest request: where the player has chosen no buffer the game names
// 70 ms, so that SDL's thread sleeps between cycles. A player's own request or latency stands.
TEST(ServerRequests, PipeWireAsksTheGameForSeventyMsAtATime)
{
    struct Row {
        const char* name;
        const char* latency; // PULSE_LATENCY_MSEC as the player set it
        const char* props;   // PULSE_PROP as the player set it
        int atLeastMs;
        int atMostMs;
    } rows[] = {
        {"nothing set", nullptr, nullptr, 65, 75},
        {"properties of the player's", nullptr, "media.role='game'", 65, 75},
        {"the player's request", nullptr, "pulse.min.req='1920/48000'", 35, 45},
        // The service's own request, a quarter of the 40 ms buffer.
        {"the player's latency", "40", nullptr, 1, 20},
    };
    static const QRegularExpression minreq(QStringLiteral("pulse\\.attr\\.minreq = \"(\\d+)\""));
    static const QRegularExpression sampleFormat(
        QStringLiteral("Sample Specification: [su](\\d+)\\w* (\\d+)ch (\\d+)Hz"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SoundServer server(Server::PipeWire);
        startServer(server);
        if (IsSkipped())
            return;
        const test::WaveFormat format{test::WavePcm, 1, 44100, 16};
        test::GameFolder game;
        game.script(QStringLiteral("opn"), QStringLiteral("町はずれの丘に、古い牢屋がある。"));
        game.file(QStringLiteral("bgm.wav"),
                  test::waveFile(format, test::seamlessSine(format, 22050, kCyclesPerPass)).toStdString());
        QProcessEnvironment players;
        if (row.latency)
            players.insert(QStringLiteral("PULSE_LATENCY_MSEC"), QString::fromLatin1(row.latency));
        if (row.props)
            players.insert(QStringLiteral("PULSE_PROP"), QString::fromLatin1(row.props));
        Game player(game, server, players);
        std::optional<double> requestMs;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!requestMs && player.running() && Clock::now() < deadline) {
            player.runFor(100);
            const QString out =
                server.pactlPrints({QStringLiteral("list"), QStringLiteral("sink-inputs")}).value_or(QString());
            const auto m = minreq.match(out);
            const auto s = sampleFormat.match(out);
            if (m.hasMatch() && s.hasMatch())
                requestMs = 1000.0 * m.captured(1).toDouble()
                            / (s.captured(1).toDouble() / 8 * s.captured(2).toDouble() * s.captured(3).toDouble());
        }
        ASSERT_TRUE(requestMs.has_value())
            << "the game's stream never reached the server: " << player.printed().toStdString();
        EXPECT_GE(*requestMs, row.atLeastMs);
        EXPECT_LE(*requestMs, row.atMostMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerMoments, testing::Values(Server::PulseAudio, Server::PipeWire),
                         [](const testing::TestParamInfo<Server>& info) { return std::string(nameOf(info.param)); });

} // namespace
} // namespace dorokan

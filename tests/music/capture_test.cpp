// The real sound path as a player hears it: the game itself, on the offscreen platform, writing
// its music through SDL's disk driver. Its bgm.wav is a sine that loops seamlessly in itself, so
// any silent frame or step in what the driver wrote, at a seam or anywhere, is the game's.
#include "tests/kit/sine.h"
#include "tests/support/game_folder.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

namespace dorokan {
namespace {

struct CaptureCase {
    const char* name;
    test::WaveFormat format;
};

void PrintTo(const CaptureCase& c, std::ostream* os)
{
    *os << c.name;
}

class Capture : public testing::TestWithParam<CaptureCase> {};

constexpr double kPassSeconds = 0.5;
constexpr double kHeardSeconds = 3.0;
constexpr int kCyclesPerPass = 220;

// Starts the game from a copy of it in the folder, which it reads its story from, writing its
// sound through the disk driver into heard.raw there; returns that file's path.
QString startOnDisk(const test::GameFolder& game, QProcess& p, const QStringList& env = {})
{
    const QString program = game.path() + QStringLiteral("/dorokan");
    EXPECT_TRUE(QFile::copy(qEnvironmentVariable("DOROKAN_GAME_DIR") + QStringLiteral("/dorokan"), program));
    const QString output = game.path() + QStringLiteral("/heard.raw");
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    all.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("disk"));
    all.insert(QStringLiteral("SDL_DISKAUDIOFILE"), output);
    for (const QString& pair : env)
        all.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(all);
    p.start(program, {});
    EXPECT_TRUE(p.waitForStarted());
    return output;
}

TEST_P(Capture, EverySeamOfTheLoopIsUnbroken)
{
    const test::WaveFormat format = GetParam().format;
    test::GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("町はずれの丘に、古い牢屋がある。"));
    const int frames = static_cast<int>(kPassSeconds * format.rate);
    const QByteArray wave = test::waveFile(format, test::seamlessSine(format, frames, kCyclesPerPass));
    game.file(QStringLiteral("bgm.wav"), wave.toStdString());
    QProcess p;
    // A period written every 150 ms, slower than it lasts: the game has time to spare at each
    // seam even on a loaded machine, as it has on a real device. The game names the output's
    // format on its music category.
    const QString output = startOnDisk(
        game, p,
        {QStringLiteral("SDL_DISKAUDIODELAY=150"), QStringLiteral("QT_LOGGING_RULES=dorokan.music.debug=true")});
    ASSERT_FALSE(HasFailure());

    QString printed;
    std::optional<test::HeardFormat> heardFormat;
    const QRegularExpression named(QStringLiteral("output: (\\d+) Hz, (\\d+) channels, format 0x([0-9a-f]+)"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline && p.state() == QProcess::Running) {
        p.waitForFinished(100);
        printed += QString::fromUtf8(p.readAllStandardError());
        if (!heardFormat) {
            if (const auto m = named.match(printed); m.hasMatch())
                heardFormat = test::HeardFormat{static_cast<std::uint16_t>(m.captured(3).toUInt(nullptr, 16)),
                                                m.captured(2).toInt(), m.captured(1).toInt()};
        }
        std::error_code error;
        const auto written = std::filesystem::file_size(output.toStdString(), error);
        if (heardFormat && !error
            && written >= static_cast<std::uintmax_t>((kHeardSeconds + 0.5) * heardFormat->rate
                                                      * heardFormat->frameBytes()))
            break;
    }
    ASSERT_EQ(p.state(), QProcess::Running) << "the game ended: " << printed.toStdString();
    p.terminate();
    p.waitForFinished();
    ASSERT_TRUE(heardFormat) << "the output was not named: " << printed.toStdString();

    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const test::LoopReport report =
        test::analyseLoop(file.readAll(), *heardFormat, kCyclesPerPass / kPassSeconds, kPassSeconds);
    EXPECT_GE(report.seconds, kHeardSeconds) << "the loop did not go on";
    EXPECT_EQ(report.silentFrames, 0);
    EXPECT_EQ(report.steps, 0) << "worst residual " << report.worst << " against " << report.reference;
}

// Without an opening script the not-found box waits inside Load, before the window is shown: the
// sound device comes up on its own thread before Load, and the music is heard meanwhile, loop
// after loop of its half a second.
TEST(CaptureAtStartUp, TheMusicPlaysWhileTheNotFoundBoxWaits)
{
    const test::WaveFormat format{test::WavePcm, 1, 44100, 16};
    test::GameFolder game;
    game.file(QStringLiteral("bgm.wav"),
              test::waveFile(format, test::seamlessSine(format, 22050, kCyclesPerPass)).toStdString());
    QProcess p;
    const QString output = startOnDisk(game, p);
    ASSERT_FALSE(HasFailure());
    test::LoopReport report;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && p.state() == QProcess::Running && report.seconds < 2.5) {
        p.waitForFinished(100);
        QFile file(output);
        if (file.open(QIODevice::ReadOnly))
            report = test::analyseLoop(file.readAll(), {0x8010, 1, 44100}, kCyclesPerPass / kPassSeconds, kPassSeconds);
    }
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    p.terminate();
    p.waitForFinished();
    EXPECT_GE(report.seconds, 2.5) << "the music did not loop while the box waits";
    EXPECT_EQ(report.silentFrames, 0);
    EXPECT_EQ(report.steps, 0);
}

// With no thread to spare (RLIMIT_NPROC of 1, as the user nobody, who runs nothing else here)
// the game runs silent and says so once, as it does without a sound driver.
TEST(NoThread, TheGameRunsSilentAndSaysWhyOnce)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (geteuid() != 0 || setpriv.isEmpty() || prlimit.isEmpty())
        GTEST_SKIP() << "running the game as nobody under a thread limit needs root, setpriv and prlimit";
    test::GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("町はずれの丘に、古い牢屋がある。"));
    const test::WaveFormat format{test::WavePcm, 1, 44100, 16};
    game.file(QStringLiteral("bgm.wav"),
              test::waveFile(format, test::seamlessSine(format, 22050, kCyclesPerPass)).toStdString());
    const QString program = game.path() + QStringLiteral("/dorokan");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("DOROKAN_GAME_DIR") + QStringLiteral("/dorokan"), program));
    // The folder is the test's own, closed to other users.
    ASSERT_EQ(::chmod(QFile::encodeName(game.path()).constData(), 0755), 0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    env.insert(QStringLiteral("HOME"), game.path());
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    p.setProcessEnvironment(env);
    p.start(setpriv, {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                      QStringLiteral("--clear-groups"), prlimit, QStringLiteral("--nproc=1"), program});
    ASSERT_TRUE(p.waitForStarted());
    QString printed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && p.state() == QProcess::Running
           && !printed.contains(QLatin1String("no sound"))) {
        p.waitForFinished(100);
        printed += QString::fromUtf8(p.readAllStandardError());
    }
    // A second more of play, silent.
    p.waitForFinished(1000);
    printed += QString::fromUtf8(p.readAllStandardError());
    ASSERT_EQ(p.state(), QProcess::Running) << "the game ended: " << printed.toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    printed += QString::fromUtf8(p.readAllStandardError());
    EXPECT_FALSE(printed.contains(QLatin1String("terminate called"))) << printed.toStdString();
    EXPECT_EQ(printed.count(QLatin1String("dorokan.music:")), 1) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QLatin1String(
        "dorokan.music: no sound: cannot start the sound thread: Resource temporarily unavailable - the game runs "
        "silent\n")))
        << printed.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, Capture,
                         testing::Values(CaptureCase{"Mono16Bit44100", {test::WavePcm, 1, 44100, 16}},
                                         CaptureCase{"Stereo16Bit48000", {test::WavePcm, 2, 48000, 16}},
                                         CaptureCase{"Mono8Bit22050", {test::WavePcm, 1, 22050, 8}},
                                         CaptureCase{"Stereo24Bit96000", {test::WavePcm, 2, 96000, 24}},
                                         CaptureCase{"MonoFloat44100", {test::WaveFloat, 1, 44100, 32}}),
                         [](const testing::TestParamInfo<CaptureCase>& info) { return info.param.name; });

} // namespace
} // namespace dorokan

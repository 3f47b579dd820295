// Fuzzes the script reader: the input is the opening script and the events it is played with.
#include "fuzz/fuzz_support.h"
#include "game/game_scripts.h"
#include "tests/kit/wave.h"
#include "toolkit/qt_services.h"
#include "tools/replay/replay_session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>

namespace {

// Enough virtual time for a few pages, some skipping and a few guard ticks, and still many inputs
// a second.
constexpr int kMaxVirtualMs = 8'000;
constexpr int kMaxEvents = 48;

std::unique_ptr<QTemporaryDir> gameFolder;

void write(const QString& relative, const QByteArray& bytes)
{
    QFile f(gameFolder->filePath(relative));
    dorokan::fuzz::require(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray shortWave()
{
    // 16-bit mono at 8 kHz, a tenth of a second: the music loops many times within one input.
    return dorokan::test::waveFile({dorokan::test::WavePcm, 1, 8000, 16}, QByteArray(1600, '\x20'));
}

// The folder the game reads: pictures a and b (a PNG under the JPEG name), music, and the scripts
// that the mini-game's outcomes and a few ">ive" lines open. Only txt/opn.dat changes per input.
void makeGameFolder()
{
    gameFolder = std::make_unique<QTemporaryDir>();
    QDir(gameFolder->path()).mkpath(QStringLiteral("txt"));
    QDir(gameFolder->path()).mkpath(QStringLiteral("img"));
    QImage a(32, 16, QImage::Format_RGB32);
    a.fill(Qt::red);
    dorokan::fuzz::require(a.save(gameFolder->filePath(QStringLiteral("img/a.jpg")), "JPEG"));
    dorokan::fuzz::require(a.save(gameFolder->filePath(QStringLiteral("img/b.jpg")), "PNG"));
    write(QStringLiteral("bgm.wav"), shortWave());
    // Code page 932 bytes: "a の行" and the like, so the helpers are real story text.
    write(QStringLiteral("txt/a.dat"), "a \x82\xCC\x8D\x73\r\n>ive opn\r\n");
    write(QStringLiteral("txt/b.dat"), ">ive b\r\n");
    write(QStringLiteral("txt/c.dat"), "-a\r\nc\r\n\r\n>img b\r\nc2\r\ntugi\r\n");
    // The story scripts of the guard's visits show a picture; the bad end and the endings start a
    // new game.
    for (const dorokan::GameScript& script : dorokan::gameScripts()) {
        if (script.name == dorokan::kOpeningScript)
            continue;
        bool story = false;
        script.name.toInt(&story);
        write(QStringLiteral("txt/%1.dat").arg(script.name),
              story ? "guard\r\n-a\r\nvisit\r\n" : "the end\r\n>end\r\n");
    }
}

QString nextEvent(FuzzedDataProvider& in, int& budgetMs)
{
    switch (in.ConsumeIntegralInRange(0, 12)) {
    case 0:
    case 1: {
        const int ms = std::min(budgetMs, in.ConsumeIntegralInRange(0, 1500));
        budgetMs -= ms;
        return QStringLiteral("wait %1").arg(ms);
    }
    case 2:
        return QStringLiteral("click");
    case 3:
        return QStringLiteral("rclick");
    case 4:
        return QStringLiteral("press left");
    case 5:
        return QStringLiteral("press right");
    case 6:
        return QStringLiteral("button %1").arg(in.ConsumeIntegralInRange(0, 2));
    case 7:
        return QStringLiteral("random %1 %2")
            .arg(in.ConsumeIntegralInRange(0, 999) / 1000.0)
            .arg(in.ConsumeIntegralInRange(0, 999) / 1000.0);
    case 8:
        return QStringLiteral("resize %1 %2")
            .arg(in.ConsumeIntegralInRange(0, 60000))
            .arg(in.ConsumeIntegralInRange(0, 60000));
    case 9:
        return QStringLiteral("minimize");
    case 10:
        return QStringLiteral("restore");
    case 11:
        return QStringLiteral("switch");
    default:
        return QString(); // paint the window
    }
}

// One game from start-up to close.
void play(const dorokan::ReplayOptions& options, const QStringList& events)
{
    dorokan::ReplaySession session(options);
    session.start();
    for (const QString& e : events) {
        if (e.isEmpty()) {
            // A window shrunk to nothing paints nothing, so only the painting itself is checked.
            session.frm().widget()->grab();
            continue;
        }
        // Every event made above is one the replay session understands.
        dorokan::fuzz::require(session.apply(e).ok());
    }
    dorokan::fuzz::require(session.apply(QStringLiteral("close")).ok());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dorokan::fuzz::application<QApplication>();
    dorokan::useJapaneseFont();
    makeGameFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // The events come from the input's end, the script is what is left at its front.
    int budgetMs = kMaxVirtualMs;
    QStringList events;
    const int count = in.ConsumeIntegralInRange(0, kMaxEvents);
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i)
        events.append(nextEvent(in, budgetMs));
    const std::vector<std::uint8_t> script = in.ConsumeRemainingBytes<std::uint8_t>();
    write(QStringLiteral("txt/%1.dat").arg(dorokan::kOpeningScript),
          QByteArray(reinterpret_cast<const char*>(script.data()), qsizetype(script.size())));

    dorokan::ReplayOptions options;
    options.gameFolder = gameFolder->path();
    options.seed = 1;
    options.screen = QSize(800, 600);
    play(options, events);
    // What the window system queued for the window, which is gone now; left there, the queue
    // would grow with every input.
    QCoreApplication::processEvents();
    return 0;
}

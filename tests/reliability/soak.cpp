// The soak run: the bundled story for many virtual hours under random input, with memory watched.
#include "tests/kit/memory.h"
#include "tests/kit/state_line.h"
#include "toolkit/qt_services.h"
#include "tools/replay/replay_session.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace {

constexpr std::int64_t kHourMs = 3'600'000;
// The memory after the first hour is the baseline; the end may exceed it by no more than this.
constexpr std::size_t kAllowedGrowth = 1024 * 1024;
const QString kMeasuringSize = QStringLiteral("resize 20160 10080");

struct Options {
    double hours = 24;
    std::uint64_t seed = 1;
    QString gameFolder;
};

const char* const kUsage = "usage: dorokan-soak [--hours H] [--seed N] GAME_FOLDER\n"
                           "Plays the story in GAME_FOLDER on a virtual clock for H virtual hours (24) with random\n"
                           "clicks, presses, buttons, resizes and minimises drawn from seed N (1), and fails on any\n"
                           "message box, refused event, or resident memory (under AddressSanitizer: the heap in use)\n"
                           "growing by more than 1 MiB after the first hour.\n";

int usage(const char* why)
{
    std::fprintf(stderr, "dorokan-soak: %s\n\n%s", why, kUsage);
    return 2;
}

// A player who does everything at random: mostly waits, clicks and buttons, now and then a resize,
// a minimise (restored after a while) or a switch to another program and back.
class RandomPlayer {
public:
    explicit RandomPlayer(std::uint64_t seed) : m_rng(seed) {}

    QString next()
    {
        if (m_minimized) {
            m_minimized = false;
            return QStringLiteral("restore");
        }
        const int pick = uniform(0, 99);
        if (pick < 40)
            return QStringLiteral("wait %1").arg(uniform(1, 3000));
        if (pick < 60)
            return QStringLiteral("click");
        if (pick < 65)
            return QStringLiteral("rclick");
        if (pick < 69)
            return uniform(0, 1) == 0 ? QStringLiteral("press left") : QStringLiteral("press right");
        if (pick < 91)
            return QStringLiteral("button %1").arg(uniform(0, 2));
        if (pick < 95) {
            // A few sizes from tiny to larger than the screen, each in a shape of its own: every
            // size the window will take is met within the first hour, and with it every font
            // size and backing store the soak can ever need.
            static constexpr int kSizes[][2] = {{1500, 1200},   {9000, 4500},   {14400, 9000},
                                                {20160, 10080}, {28800, 12000}, {40000, 30000}};
            const auto& size = kSizes[uniform(0, int(std::size(kSizes)) - 1)];
            return QStringLiteral("resize %1 %2").arg(size[0]).arg(size[1]);
        }
        if (pick < 98) {
            m_minimized = true;
            return QStringLiteral("minimize");
        }
        if (pick < 99)
            return QStringLiteral("switch");
        return QStringLiteral("wait %1").arg(uniform(10'000, 120'000));
    }

private:
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    std::mt19937_64 m_rng;
    bool m_minimized = false;
};

double mib(std::size_t bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // "-abc" is one unknown option, not three.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption hours(QStringLiteral("hours"), QString(), QStringLiteral("H"));
    const QCommandLineOption seed(QStringLiteral("seed"), QString(), QStringLiteral("N"));
    parser.addOptions({help, version, hours, seed});
    if (!parser.parse(arguments))
        return usage("unknown argument");
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("dorokan-soak %s\n", DOROKAN_VERSION);
        return 0;
    }
    bool ok = true;
    if (parser.isSet(hours)) {
        options.hours = parser.value(hours).toDouble(&ok);
        ok = ok && options.hours > 1;
    }
    if (ok && parser.isSet(seed))
        options.seed = parser.value(seed).toULongLong(&ok);
    if (!ok)
        return usage("bad value for an option");
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return usage("unknown argument");
    if (!positional.isEmpty())
        options.gameFolder = positional[0];
    if (options.gameFolder.isEmpty())
        return usage("give the game folder");

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    dorokan::useJapaneseFont();

    const auto wallStart = std::chrono::steady_clock::now();
    dorokan::ReplayOptions replay;
    replay.gameFolder = options.gameFolder;
    replay.seed = options.seed;
    dorokan::ReplaySession session(replay);
    RandomPlayer player(options.seed);

    long events = 0;
    int failures = 0;
    std::set<QString> scripts;
    QString lastOpen;
    int endings = 0;
    auto check = [&](const QString& event, const QString& line) {
        const auto s = dorokan::test::parseStateLine(line);
        if (!s) {
            std::fprintf(stderr, "dorokan-soak: after \"%s\": not a state line\n", event.toUtf8().constData());
            ++failures;
            return;
        }
        for (const QString& m : s->messages) {
            std::fprintf(stderr, "dorokan-soak: at %lld ms, after \"%s\": message \"%s\"\n",
                         static_cast<long long>(session.clock().nowMs()), event.toUtf8().constData(),
                         m.toUtf8().constData());
            ++failures;
        }
        const QString& open = s->open;
        if (!open.isEmpty())
            scripts.insert(open);
        if (open != lastOpen && (open.startsWith(QLatin1String("txt/end")) || open == QLatin1String("txt/badend.dat")))
            ++endings;
        lastOpen = open;
    };
    check(QStringLiteral("start"), session.start());

    // The window's size decides how large its pictures and its backing store are, so every
    // measurement is taken at the size the window starts with, after the event loop has run and
    // the allocator has handed back what nobody holds.
    struct Memory {
        std::size_t resident = 0;
        std::size_t heap = 0;
    };
    auto measure = [&]() -> std::optional<Memory> {
        if (!session.apply(kMeasuringSize))
            return std::nullopt;
        QCoreApplication::processEvents();
        dorokan::test::releaseFreeMemory();
        return Memory{dorokan::test::residentBytes(), dorokan::test::liveHeapBytes()};
    };

    const auto end = static_cast<std::int64_t>(options.hours * double(kHourMs));
    std::int64_t nextReport = kHourMs;
    std::optional<Memory> atFirstHour;
    Memory last;
    while (session.clock().nowMs() < end && failures == 0) {
        const QString event = player.next();
        const auto line = session.apply(event);
        ++events;
        if (!line) {
            std::fprintf(stderr, "dorokan-soak: event \"%s\" refused: %s\n", event.toUtf8().constData(),
                         line.error().toUtf8().constData());
            ++failures;
            break;
        }
        // Between two events the game's own event loop would run: it paints, and it takes in what
        // the window system says about the window. Without it Qt's queues only ever grow.
        QCoreApplication::processEvents();
        check(event, *line);
        if (session.clock().nowMs() >= nextReport) {
            const auto m = measure();
            if (!m) {
                ++failures;
                break;
            }
            last = *m;
            if (!atFirstHour)
                atFirstHour = last;
            std::printf("hour %lld: %ld events, resident %.2f MiB, heap in use %.2f MiB\n",
                        static_cast<long long>(nextReport / kHourMs), events, mib(last.resident), mib(last.heap));
            std::fflush(stdout);
            nextReport += kHourMs;
        }
    }
    const auto closed = session.apply(QStringLiteral("close"));
    if (!closed) {
        std::fprintf(stderr, "dorokan-soak: close refused: %s\n", closed.error().toUtf8().constData());
        ++failures;
    }
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    if (!atFirstHour) {
        std::fprintf(stderr, "dorokan-soak: the run ended before the first hour\n");
        return 1;
    }

    auto growth = [](std::size_t from, std::size_t to) { return (double(to) - double(from)) / (1024.0 * 1024.0); };
    std::printf("virtual hours: %.2f\n", double(session.clock().nowMs()) / double(kHourMs));
    std::printf("events: %ld\n", events);
    std::printf("scripts opened: %zu, endings reached: %d\n", scripts.size(), endings);
    std::printf("music plays: %d\n", session.sound().plays());
    std::printf("resident after the first hour: %.2f MiB, at the end: %.2f MiB (%+.3f MiB)\n",
                mib(atFirstHour->resident), mib(last.resident), growth(atFirstHour->resident, last.resident));
    std::printf("heap in use after the first hour: %.2f MiB, at the end: %.2f MiB (%+.3f MiB)\n",
                mib(atFirstHour->heap), mib(last.heap), growth(atFirstHour->heap, last.heap));
    std::printf("address sanitizer: %s\n", dorokan::test::underAddressSanitizer() ? "yes" : "no");
    std::printf("wall time: %.1f s\n", wallSeconds);
    // Under AddressSanitizer resident memory also holds the sanitizer's shadow of every address its
    // allocator has handed out, which spreads over the day whatever the game holds; there the
    // allocator's own count of the bytes in use is what must stay flat.
    const bool sanitized = dorokan::test::underAddressSanitizer();
    const std::size_t from = sanitized ? atFirstHour->heap : atFirstHour->resident;
    const std::size_t to = sanitized ? last.heap : last.resident;
    if (to > from + kAllowedGrowth) {
        std::fprintf(stderr, "dorokan-soak: %s grew by more than 1 MiB after the first hour\n",
                     sanitized ? "the heap in use" : "resident memory");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}

// dorokan-replay: plays a story headlessly on a virtual clock and prints a state line per event.
#include "core/files.h"
#include "core/printable.h"
#include "toolkit/qt_services.h"
#include "toolkit/startup_guard.h"
#include "tools/replay/replay_session.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QSet>
#include <QTemporaryFile>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>

namespace {

// Whether what was written to standard output reached it; when not, said on standard error, as
// cat says it, so that a caller reading the state lines never takes lost lines for a pass.
bool outputReached(QTextStream& out)
{
    out.flush();
    const bool failed = out.status() != QTextStream::Ok || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (failed)
        std::fprintf(stderr, "dorokan-replay: write error on standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
    return !failed;
}

int usage(const char* why)
{
    std::fprintf(stderr, "dorokan-replay: %s\n\n%s", why, dorokan::ReplaySession::grammar().toUtf8().constData());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that went away is a write error like any other, not a signal that ends the tool
    // before it can say so.
    std::signal(SIGPIPE, SIG_IGN);
    // With standard output closed the first file opened would take its place, and the state lines
    // would go into it.
    if (::fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        std::fprintf(stderr, "dorokan-replay: standard output is closed\n");
        return 1;
    }
    dorokan::ReplayOptions options;
    // The arguments as the system's bytes decode, each with whether it comes back to the same
    // bytes: a name that does not would be another folder, or none.
    QStringList arguments;
    QSet<QString> lossy;
    for (int i = 0; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        arguments << QFile::decodeName(bytes);
        if (QFile::encodeName(arguments.back()) != bytes)
            lossy.insert(arguments.back());
    }

    QCommandLineParser parser;
    // "-abc" is one unknown option, not three.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption seed(QStringLiteral("seed"), QString(), QStringLiteral("N"));
    const QCommandLineOption screen(QStringLiteral("screen"), QString(), QStringLiteral("WxH"));
    const QCommandLineOption dpi(QStringLiteral("dpi"), QString(), QStringLiteral("D"));
    const QCommandLineOption frame(QStringLiteral("frame"), QString(), QStringLiteral("L,T,R,B"));
    const QCommandLineOption scale(QStringLiteral("scale"), QString(), QStringLiteral("F"));
    parser.addOptions({help, version, seed, screen, dpi, frame, scale});
    if (!parser.parse(arguments))
        return usage("unknown option");
    if (parser.isSet(help)) {
        std::fputs(dorokan::ReplaySession::grammar().toUtf8().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("dorokan-replay %s\n", DOROKAN_VERSION);
        return 0;
    }
    bool ok = true;
    if (parser.isSet(seed))
        options.seed = parser.value(seed).toULongLong(&ok);
    if (ok && parser.isSet(frame)) {
        const QStringList sides = parser.value(frame).split(QLatin1Char(','));
        int px[4] = {};
        ok = sides.size() == 4;
        for (int k = 0; ok && k < 4; ++k) {
            px[k] = sides[k].toInt(&ok);
            ok = ok && px[k] >= 0 && px[k] <= 1000;
        }
        if (ok)
            options.frame = QMargins(px[0], px[1], px[2], px[3]);
    }
    if (ok && parser.isSet(dpi)) {
        options.dpi = parser.value(dpi).toDouble(&ok);
        ok = ok && options.dpi >= 24 && options.dpi <= 960;
    }
    if (ok && parser.isSet(scale)) {
        options.scale = parser.value(scale).toDouble(&ok);
        ok = ok && *options.scale >= 0.25 && *options.scale <= 8;
    }
    if (!ok)
        return usage("bad value for an option");
    if (parser.isSet(screen)) {
        const QStringList wh = parser.value(screen).split(QLatin1Char('x'));
        ok = false;
        if (wh.size() == 2) {
            bool okh = false;
            options.screen = QSize(wh[0].toInt(&ok), wh[1].toInt(&okh));
            ok = ok && okh && options.screen.width() > 0 && options.screen.height() > 0
                 && options.screen.width() <= dorokan::kMaxScreenPixels
                 && options.screen.height() <= dorokan::kMaxScreenPixels;
        }
        if (!ok)
            return usage("--screen takes WxH, each from 1 to 8192 pixels");
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.empty() || positional.size() > 2)
        return usage("give a game folder and, optionally, an events file");
    options.gameFolder = positional[0];
    if (lossy.contains(options.gameFolder)) {
        std::fprintf(stderr, "dorokan-replay: the game folder's name is not valid UTF-8: %s\n",
                     dorokan::escapedControls(options.gameFolder).toUtf8().constData());
        return 2;
    }
    if (QFileInfo(options.gameFolder).isRelative()) {
        if (const auto here = dorokan::workingFolder(); !here) {
            std::fprintf(stderr, "dorokan-replay: %s, so the game folder %s cannot be found from it\n",
                         dorokan::escapedControls(here.error()).toUtf8().constData(),
                         QFile::encodeName(dorokan::escapedControls(options.gameFolder)).constData());
            return 2;
        }
    }
    if (!QFileInfo(options.gameFolder).isDir()) {
        std::fprintf(stderr, "dorokan-replay: %s is not a folder\n",
                     QFile::encodeName(dorokan::escapedControls(options.gameFolder)).constData());
        return 2;
    }

    // Qt's offscreen platform with a screen of the asked size and resolution.
    QTemporaryFile screenConfig;
    if (!screenConfig.open())
        return usage("cannot write a temporary file");
    screenConfig.write(QStringLiteral("{\"screens\": [{\"name\": \"replay\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                      "\"height\": %2, \"logicalDpi\": %3, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                           .arg(options.screen.width())
                           .arg(options.screen.height())
                           .arg(options.dpi)
                           .toUtf8());
    screenConfig.flush();
    const QByteArray platform = "offscreen:configfile=" + QFile::encodeName(screenConfig.fileName());
    std::vector<char*> qtArgs{argv[0], const_cast<char*>("-platform"), const_cast<char*>(platform.constData())};
    int qtArgc = int(qtArgs.size());
    qtArgs.push_back(nullptr);
    // The program stands in a game folder: nothing of it may choose Qt's plugins or settings.
    dorokan::keepQtPluginsToTheSystem();
    QApplication app(qtArgc, qtArgs.data());
    dorokan::dropProgramFolderFromPluginFolders();
    QApplication::setApplicationName(QStringLiteral("Dorokan"));
    dorokan::useJapaneseFont();
    // The screen as Qt's widgets see it: with QT_SCALE_FACTOR its logical pixels are larger than
    // the configured ones, and the game lays out in logical pixels.
    // A scale of the replay's own keeps the screen in the device pixels it was given.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr && !options.scale) {
        options.screen = screen->size();
        options.dpi = screen->logicalDotsPerInchX();
    }

    QFile input;
    if (positional.size() == 2) {
        input.setFileName(positional[1]);
        if (!input.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fprintf(stderr, "dorokan-replay: cannot read %s\n",
                         QFile::encodeName(dorokan::escapedControls(positional[1])).constData());
            return 2;
        }
    } else if (!input.open(stdin, QIODevice::ReadOnly | QIODevice::Text)) {
        return usage("cannot read standard input");
    }

    dorokan::ReplaySession session(options);
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    try {
        out << session.start() << '\n';
    } catch (const dorokan::FrameRefused& e) {
        return usage(e.what());
    } catch (const dorokan::RuntimeError& e) {
        std::fputs(dorokan::unusableScreenMessage("dorokan-replay", e).toUtf8().constData(), stderr);
        return 1;
    }
    if (!outputReached(out))
        return 1;
    QTextStream in(&input);
    in.setEncoding(QStringConverter::Utf8);
    int lineNo = 0;
    QString raw;
    // Read until a read finds nothing: a pipe or a device has no end to ask about beforehand. One
    // more than the longest line allowed is read, so a line that long is refused, not read on
    // without end.
    while (!session.closed() && in.readLineInto(&raw, dorokan::kMaxEventLine + 1)) {
        ++lineNo;
        if (raw.size() > dorokan::kMaxEventLine) {
            std::fprintf(stderr, "dorokan-replay: line %d: longer than %d characters\n", lineNo,
                         dorokan::kMaxEventLine);
            return 2;
        }
        const QString event = raw.trimmed();
        if (event.isEmpty() || event.startsWith(QLatin1Char('#')))
            continue;
        auto line = session.apply(event);
        if (!line) {
            // The events file's line and the names in the reason as the terminal cannot act on them.
            std::fprintf(stderr, "dorokan-replay: line %d: %s: %s\n", lineNo,
                         dorokan::escapedControls(raw).toUtf8().constData(),
                         dorokan::escapedControls(line.error()).toUtf8().constData());
            return 2;
        }
        out << *line << '\n';
        if (!outputReached(out))
            return 1;
    }
    return 0;
}

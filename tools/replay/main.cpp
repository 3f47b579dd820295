// dorokan-replay: plays a story headlessly on a virtual clock and prints a state line per event.
#include "app/qt_services.h"
#include "tools/replay/replay_session.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryFile>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage(const char* why)
{
    std::fprintf(stderr, "dorokan-replay: %s\n\n%s", why, dorokan::ReplaySession::grammar().toUtf8().constData());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    dorokan::ReplayOptions options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(dorokan::ReplaySession::grammar().toUtf8().constData(), stdout);
            return 0;
        }
        if ((a == "--seed" || a == "--screen" || a == "--dpi" || a == "--frame") && i + 1 < argc) {
            const QString v = QString::fromLocal8Bit(argv[++i]);
            bool ok = false;
            if (a == "--seed") {
                options.seed = v.toULongLong(&ok);
            } else if (a == "--frame") {
                const QStringList sides = v.split(QLatin1Char(','));
                int px[4] = {};
                ok = sides.size() == 4;
                for (int k = 0; ok && k < 4; ++k) {
                    px[k] = sides[k].toInt(&ok);
                    ok = ok && px[k] >= 0 && px[k] <= 1000;
                }
                if (ok)
                    options.frame = QMargins(px[0], px[1], px[2], px[3]);
            } else if (a == "--dpi") {
                options.dpi = v.toDouble(&ok);
                ok = ok && options.dpi >= 24 && options.dpi <= 960;
            } else {
                const QStringList wh = v.split(QLatin1Char('x'));
                if (wh.size() == 2) {
                    bool okh = false;
                    options.screen = QSize(wh[0].toInt(&ok), wh[1].toInt(&okh));
                    ok = ok && okh && options.screen.width() > 0 && options.screen.height() > 0
                         && options.screen.width() <= dorokan::kMaxScreenPixels
                         && options.screen.height() <= dorokan::kMaxScreenPixels;
                }
            }
            if (!ok)
                return usage(a == "--screen" ? "--screen takes WxH, each from 1 to 8192 pixels" : "bad value for an option");
            continue;
        }
        if (a.rfind("--", 0) == 0)
            return usage("unknown option");
        positional.push_back(a);
    }
    if (positional.empty() || positional.size() > 2)
        return usage("give a game folder and, optionally, an events file");
    // A name that does not come back to the same bytes would be another folder, or none.
    const QByteArray folderBytes(positional[0].c_str());
    options.gameFolder = QFile::decodeName(folderBytes);
    if (QFile::encodeName(options.gameFolder) != folderBytes) {
        std::fprintf(stderr, "dorokan-replay: the game folder's name is not valid UTF-8: %s\n",
                     options.gameFolder.toUtf8().constData());
        return 2;
    }
    if (!QFileInfo(options.gameFolder).isDir()) {
        std::fprintf(stderr, "dorokan-replay: %s is not a folder\n", folderBytes.constData());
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
    QApplication app(qtArgc, qtArgs.data());
    QApplication::setApplicationName(QStringLiteral("Dorokan"));
    dorokan::useJapaneseFont();
    // The screen as Qt's widgets see it: with QT_SCALE_FACTOR its logical pixels are larger than
    // the configured ones, and the game lays out in logical pixels.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        options.screen = screen->size();
        options.dpi = screen->logicalDotsPerInchX();
    }

    QFile input;
    if (positional.size() == 2) {
        input.setFileName(QString::fromLocal8Bit(positional[1].c_str()));
        if (!input.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fprintf(stderr, "dorokan-replay: cannot read %s\n", positional[1].c_str());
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
    } catch (const dorokan::RuntimeError& e) {
        std::fputs(dorokan::unusableScreenMessage("dorokan-replay", e).toUtf8().constData(), stderr);
        return 1;
    }
    out.flush();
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
            std::fprintf(stderr, "dorokan-replay: line %d: longer than %d characters\n", lineNo, dorokan::kMaxEventLine);
            return 2;
        }
        const QString event = raw.trimmed();
        if (event.isEmpty() || event.startsWith(QLatin1Char('#')))
            continue;
        auto line = session.apply(event);
        if (!line) {
            std::fprintf(stderr, "dorokan-replay: line %d: %s: %s\n", lineNo, raw.toUtf8().constData(),
                         line.error().toUtf8().constData());
            return 2;
        }
        out << *line << '\n';
        out.flush();
    }
    return 0;
}

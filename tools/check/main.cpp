// dorokan-check: checks a story folder before it is played and lists what a player would run into.
#include "core/files.h"
#include "core/printable.h"
#include "toolkit/qt_services.h"
#include "toolkit/startup_guard.h"
#include "tools/check/checker.h"

#include <QApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    // The report is the checker's alone: what Qt says of its own set-up (no XDG_RUNTIME_DIR, the
    // offscreen platform's limits) is nothing the story's author can act on.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "dorokan-check: %s\n", message.toLocal8Bit().constData());
            std::abort();
        }
    });
    // Nothing is shown: pages are laid out in the game's own window on Qt's offscreen platform, with
    // the font the game chooses, to tell whether they fit; pictures are only decoded.
    std::vector<char*> qtArgs{argv[0], const_cast<char*>("-platform"), const_cast<char*>("offscreen"), nullptr};
    int qtArgc = int(qtArgs.size()) - 1;
    // The program stands in a game folder: nothing of it may choose Qt's plugins or settings.
    dorokan::keepQtPluginsToTheSystem();
    QApplication app(qtArgc, qtArgs.data());
    dorokan::dropProgramFolderFromPluginFolders();
    dorokan::useJapaneseFont();
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Each argument as its bytes: a folder name Qt cannot carry would be checked as another folder.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        const auto text = dorokan::pathText(QByteArray(argv[i]));
        if (!text) {
            err << "dorokan-check: " << dorokan::escapedControls(text.error()) << '\n';
            return 2;
        }
        // A relative folder is found from the working folder, which must have a name Qt can carry.
        if (!text->startsWith(QLatin1Char('-')) && QFileInfo(*text).isRelative()) {
            if (const auto here = dorokan::workingFolder(); !here) {
                err << "dorokan-check: " << dorokan::escapedControls(here.error()) << ", so the game folder "
                    << dorokan::escapedControls(*text) << " cannot be found from it\n";
                return 2;
            }
        }
        arguments << *text;
    }
    const auto folder = dorokan::programFolder();
    return dorokan::runChecker(arguments, folder ? *folder : QString(), out, err);
}

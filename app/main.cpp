// The game: creates the application and the window, and runs until the window is closed.
#include "app/frm.h"
#include "core/files.h"
#include "core/printable.h"
#include "music/sdl_device.h"
#include "toolkit/platform/x11_window.h"
#include "toolkit/qt_services.h"
#include "toolkit/startup_guard.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

int main(int argc, char** argv)
{
    // Before Qt and GLib open their first descriptors: without them they abort, at start or later.
    if (const auto enough = dorokan::ensureFileDescriptors(); !enough) {
        std::fprintf(stderr, "dorokan: %s\n", enough.error().toUtf8().constData());
        return 1;
    }
    dorokan::SdlDevice::askServersForRestfulBuffers();
    dorokan::keepQtPluginsToTheSystem();
    dorokan::x11::preferX11Platform();
    // The game takes no command line: Qt is given the program's name alone, so that none of its
    // own options (-platform, -qwindowtitle, -reverse, ...) changes the window.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    dorokan::dropProgramFolderFromPluginFolders();
    QApplication::setApplicationName(QStringLiteral("Dorokan"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The window's building needs no font yet: the lookup runs beside it, and the font is set
    // before the window's first paint.
    dorokan::startJapaneseFontLookup();

    // The story is read from beside the program; a folder whose name Qt cannot carry would be
    // another folder.
    const auto folder = dorokan::programFolder();
    if (!folder) {
        std::fprintf(stderr, "dorokan: %s\n", folder.error().toUtf8().constData());
        return 1;
    }
    // A player who names a folder of their own would otherwise see the bundled story and think
    // theirs broken: said once, whatever was given.
    if (argc > 1)
        std::fprintf(stderr,
                     "dorokan: the game takes no command line and ignores what it was given; it plays the "
                     "story in the folder it stands in, %s\n",
                     dorokan::escapedControls(*folder).toUtf8().constData());

    dorokan::QtClock clock;
    dorokan::EngineRandom random;
    dorokan::QtMessageBox messageBox(clock);
    // Without a sound device the game runs silent; nothing is shown for it.
    dorokan::SdlDevice sound;

    const dorokan::FrmServices services{
        .clock = clock,
        .random = random,
        .messageBox = messageBox,
        .sound = sound,
        .screen = dorokan::primaryScreen(),
        .programFolder = *folder,
    };

    std::unique_ptr<dorokan::Frm> frm;
    try {
        frm = std::make_unique<dorokan::Frm>(services);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "dorokan: %s\n", e.what());
        return 1;
    }
    messageBox.setOwner(frm->widget());
    // The sound device comes up on a thread of its own, and the music starts as soon as it is up.
    // Loading SDL and its libraries beside the window's building costs the window about 6 ms
    // before it is viewable, so the thread starts once the window is on its way; but a not-found
    // box inside Load waits before that, and the music is to be heard while it does.
    messageBox.setBeforeShow([&sound] { sound.start(); });
    frm->setOnEnded([] { QCoreApplication::exit(0); });
    try {
        // A screen scaled so that the window could not be seen is refused as one too large is.
        dorokan::requireUsableScreen(services.screen);
        // The font is set once the window is on its way.
        frm->start();
        sound.start();
        // The lookup can outlast Load; nothing is painted or measured before the event loop
        // runs, so the window maps without waiting for it and paints its first frame in the
        // story's font. A message box shown before this takes the font itself.
        dorokan::useJapaneseFont();
    } catch (const dorokan::RuntimeError& e) {
        std::fputs(dorokan::unusableScreenMessage("dorokan", e).toUtf8().constData(), stderr);
        return 1;
    }
    const int status = QApplication::exec();
    frm.reset();
    // Closing the window ends the program at once: a sound library that never returns from a
    // call must not keep the process waiting for its thread.
    if (!sound.endWithin(std::chrono::milliseconds(500))) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

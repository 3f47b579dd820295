// The game: creates the application and the window, and runs until the window is closed.
#include "app/frm.h"
#include "app/preferences.h"
#include "app/qt_services.h"
#include "music/mci.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dorokan"));
    QApplication::setQuitOnLastWindowClosed(false);
    dorokan::useJapaneseFont();

    dorokan::QtClock clock;
    dorokan::EngineRandom random;
    dorokan::QtMessageBox messageBox;
    dorokan::StoredPreferences preferences;
    // Without a sound device the game runs silent; nothing is shown for it.
    auto sound = dorokan::SdlDevice::create();

    dorokan::FrmServices services;
    services.clock = &clock;
    services.random = &random;
    services.messageBox = &messageBox;
    services.sound = sound ? sound->get() : nullptr;
    services.preferences = &preferences;
    services.screen = dorokan::primaryScreen();
    services.programFolder = QCoreApplication::applicationDirPath();

    auto frm = std::make_unique<dorokan::Frm>(services);
    frm->frm.onEnded = [] { QCoreApplication::exit(0); };
    frm->start();
    const int status = QApplication::exec();
    frm.reset();
    return status;
}

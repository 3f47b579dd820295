// What the fuzz targets share: a quiet Qt application on the offscreen platform.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <memory>

namespace dorokan::fuzz {

// Qt's warnings about broken pictures and the like would bury the fuzzer's own report; a fatal
// message still ends the run as a finding.
inline void quietQt()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// One application for the whole run, made before the first input.
template <class App>
App& application()
{
    static int argc = 1;
    static char name[] = "dorokan-fuzz";
    static char* argv[] = {name, nullptr};
    static const bool platformSet = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
        quietQt();
        return true;
    }();
    (void)platformSet;
    // Kept to the end of the process and never destroyed: libFuzzer ends a run with exit(), and
    // an application destroyed in there would run Qt's clean-ups after Qt's own globals (the
    // brush patterns, for one) are already gone.
    static App& app = *std::make_unique<App>(argc, argv).release();
    return app;
}

// A broken promise of the code under test: the fuzzer reports it like a crash.
inline void require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace dorokan::fuzz

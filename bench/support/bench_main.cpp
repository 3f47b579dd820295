// Benchmark entry point: a QApplication on the offscreen platform, with the game's Japanese font.
#include "toolkit/qt_services.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Google Benchmark takes its own flags out first, so Qt never sees them.
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    dorokan::useJapaneseFont();
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Test entry point: a QApplication on the offscreen platform, so widgets work without a display.
#include "picture/loader.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Before any test's own log capture, which puts back the handler it found when it ends.
    dorokan::installDecodeMessageHandler();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// dorokan-check: checks a story folder before it is played and lists what a player would run into.
#include "tools/check/checker.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    // No window: pictures are only decoded, never shown.
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    QTextStream out(stdout);
    QTextStream err(stderr);
    return dorokan::runChecker(arguments, QCoreApplication::applicationDirPath(), out, err);
}

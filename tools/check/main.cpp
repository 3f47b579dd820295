// dorokan-check: checks a story folder before it is played and lists what a player would run into.
#include "core/files.h"
#include "tools/check/checker.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    // No window: pictures are only decoded, never shown.
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Each argument as its bytes: a folder name Qt cannot carry would be checked as another folder.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        const auto text = dorokan::pathText(QByteArray(argv[i]));
        if (!text) {
            err << "dorokan-check: " << text.error() << '\n';
            return 2;
        }
        arguments << *text;
    }
    const auto folder = dorokan::programFolder();
    return dorokan::runChecker(arguments, folder ? *folder : QString(), out, err);
}

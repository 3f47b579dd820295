// The checker's findings as its output words them, and its command line.
#include "tools/check/checker.h"

#include "core/printable.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <optional>

namespace dorokan {

namespace {

// Turns a command line into a check of one game folder and words the result. runChecker() settles
// the options and the folder first, and a mistake there goes to err with status 2 before anything
// is checked. It then prints one line for each finding of checkGameFolder() and a summary to out,
// and takes the exit status from the same counts. Folder names, mistyped options and findings pass
// through escapedControls() on their way out.
QString plural(int n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

const char* kUsage = "usage: dorokan-check [--strict] [GAME_FOLDER]\n"
                     "\n"
                     "Reads the story in GAME_FOLDER (txt/, img/ and bgm.wav; by default the folder\n"
                     "this program is in) as the game would and reports what a player would run into.\n"
                     "\n"
                     "  --strict  exit with 1 on warnings too\n"
                     "  --help    show this text\n"
                     "\n"
                     "Exit status: 0 without errors, 1 with errors, 2 for a usage error.\n";

} // namespace

const char* severityWord(Severity severity)
{
    switch (severity) {
    case Severity::Error:
        return "error";
    case Severity::Warning:
        return "warning";
    // Leaves the switch for the return below, which also gives a value outside the enumeration a
    // word, so the result is never null.
    case Severity::Note:
        break;
    }
    return "note";
}

QString formatFinding(const Finding& finding)
{
    QString where = finding.file;
    if (finding.line > 0)
        where += QLatin1Char(':') + QString::number(finding.line);
    // Names and lines come from the story's files: a terminal escape among them could erase the
    // line it is on, or hide the rest of the report.
    return escapedControls(where + QStringLiteral(": ") + QLatin1String(severityWord(finding.severity))
                           + QStringLiteral(": ") + finding.message);
}

int countOf(const std::vector<Finding>& findings, Severity severity)
{
    return int(
        std::count_if(findings.begin(), findings.end(), [&](const Finding& f) { return f.severity == severity; }));
}

QString summaryLine(const std::vector<Finding>& findings)
{
    // Notes are printed but not counted here: two errors, one warning and three notes give "2
    // errors, 1 warning".
    return plural(countOf(findings, Severity::Error), "error", "errors") + QStringLiteral(", ")
           + plural(countOf(findings, Severity::Warning), "warning", "warnings");
}

int runChecker(const QStringList& arguments, const QString& defaultFolder, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    // "-abc" is one unknown option, not three.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption strictOption(QStringLiteral("strict"));
    parser.addOptions({help, version, strictOption});
    // The parser skips the first entry as the program's name, so one is put in front; without it
    // the first real argument would be lost. parse() returns false on a mistake where process()
    // would end the program, which keeps the wording and the status in this function.
    if (!parser.parse(QStringList(QStringLiteral("dorokan-check")) + arguments)) {
        // Named as it was given, dashes and all.
        const QStringList names = parser.unknownOptionNames();
        QString given = names.isEmpty() ? QString() : names.front();
        // The parser names an unknown option without its dashes, so "strcit" is matched to the end
        // of "--strcit" to show it as typed. If it names none, given is empty and the first
        // argument with a dash is taken.
        for (const QString& argument : arguments)
            if (argument.startsWith(QLatin1Char('-')) && argument.endsWith(given)) {
                given = argument;
                break;
            }
        err << "dorokan-check: unknown option " << escapedControls(given) << "\n\n" << kUsage;
        return 2;
    }
    // Help and version are answered before the folder is looked at, so they succeed whatever
    // folders are given.
    if (parser.isSet(help)) {
        out << kUsage;
        return 0;
    }
    if (parser.isSet(version)) {
        out << "dorokan-check " << DOROKAN_VERSION << '\n';
        return 0;
    }
    const bool strict = parser.isSet(strictOption);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        err << "dorokan-check: one game folder at most\n\n" << kUsage;
        return 2;
    }
    // Kept optional to tell no folder from an empty name: the default stands in only when none was
    // given, and an argument of "" gets its own message below instead of a check of the program's
    // folder.
    const std::optional<QString> folder = positional.isEmpty() ? std::nullopt : std::optional(positional.front());
    const QString checked = folder.value_or(defaultFolder);
    if (!folder && checked.isEmpty()) {
        err << "dorokan-check: no game folder given, and this program's own folder cannot be named\n\n" << kUsage;
        return 2;
    }
    if (checked.isEmpty()) {
        err << "dorokan-check: the game folder's name is empty\n\n" << kUsage;
        return 2;
    }
    if (!QFileInfo(checked).isDir()) {
        err << "dorokan-check: " << escapedControls(checked) << " is not a folder\n";
        return 2;
    }

    const std::vector<Finding> findings = checkGameFolder(checked);
    for (const Finding& finding : findings)
        out << formatFinding(finding) << '\n';
    out << summaryLine(findings) << '\n';
    out.flush();
    // Two warnings and no error give 0, or 1 with --strict; notes do not affect the status.
    if (countOf(findings, Severity::Error) > 0)
        return 1;
    if (strict && countOf(findings, Severity::Warning) > 0)
        return 1;
    return 0;
}

} // namespace dorokan

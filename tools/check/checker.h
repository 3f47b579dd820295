// The story checker: reads a game folder as the game would and lists what a player would run into.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QTextStream;

namespace dorokan {

enum class Severity {
    Error,   // the player meets a message box or a blank picture where one was meant
    Warning, // the game goes on, but not as the author most likely meant
    Note,    // nothing goes wrong; worth knowing
};

struct Finding {
    Severity severity = Severity::Error;
    // Relative to the game folder, with "/" between folders.
    QString file;
    // 1-based; 0 when the finding is about the file as a whole.
    int line = 0;
    QString message;
};

// Every finding for the game folder, scripts in the order the game reaches them, each script's
// findings in line order, then the music, then what nothing reaches.
std::vector<Finding> checkGameFolder(const QString& folder);

// "txt/opn.dat:3: error: ...", or "txt/opn.dat: note: ..." for a finding about a whole file.
// "error", "warning" or "note", as a finding's line says it.
const char* severityWord(Severity severity);
QString formatFinding(const Finding& finding);

// "2 errors, 1 warning".
QString summaryLine(const std::vector<Finding>& findings);

int countOf(const std::vector<Finding>& findings, Severity severity);

// The command line without the program's name. Prints the findings and the summary to out and
// usage errors to err; returns the exit status: 0 without errors, 1 with errors (or, with
// --strict, with warnings), 2 for a usage error. defaultFolder is used when none is given.
int runChecker(const QStringList& arguments, const QString& defaultFolder, QTextStream& out, QTextStream& err);

} // namespace dorokan

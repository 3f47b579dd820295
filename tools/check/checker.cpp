// The story checker: follows every script the game can open, line by line, with the reader's rules.
#include "tools/check/checker.h"

#include "tools/check/checker_steps.h"

#include "tools/check/page_fit.h"

#include "app/frm.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/printable.h"
#include "game/game_scripts.h"
#include "music/null_device.h"
#include "music/simulated_device.h"
#include "music/wave_header.h"
#include "picture/picture_cache.h"
#include "story/cp932.h"
#include "story/line_kind.h"
#include "story/page.h"
#include "story/reader.h"
#include "story/script_file.h"
#include "tools/replay/scripted_random.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <unistd.h>

namespace dorokan {

namespace checking {

namespace {

// The checker appends these suffixes to the names that scripts give, and run() also passes them to
// unreached() to pick out the files that nothing opens.
const QString kScriptSuffix = QStringLiteral(".dat");
const QString kPictureSuffix = QStringLiteral(".jpg");

// A line or name as the finding quotes it: a very long one by its beginning only.
QString quoted(const QString& text)
{
    // A text of exactly kShownNameLength characters is still shown whole; a longer one keeps that
    // many and gains the ellipsis on top.
    const QString shown =
        text.size() > kShownNameLength ? text.left(kShownNameLength) + QStringLiteral("\u2026") : text;
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// A name as the finding quotes it, with a space at either end written as "␠": in quotes alone a
// trailing space is easily missed, yet it is part of the name.
QString quotedName(const QString& name)
{
    // Counts the spaces from both ends. The second loop stops at `first`, so a name of two spaces
    // gives first = 2 and last = 2: both appear as marks at the start, none is counted twice, and
    // the middle is empty.
    qsizetype first = 0;
    while (first < name.size() && name[first] == QLatin1Char(' '))
        ++first;
    qsizetype last = name.size();
    while (last > first && name[last - 1] == QLatin1Char(' '))
        --last;
    const QString visible =
        QString(first, QChar(0x2420)) + name.mid(first, last - first) + QString(name.size() - last, QChar(0x2420));
    return quoted(visible);
}

// What an author most likely meant by a name that opens nothing: spaces at its ends, or the file's
// extension written out. Empty when neither; otherwise words to add after the finding.
QString nameHint(const QString& name, const QString& suffix, const QString& written)
{
    // Both hints may apply to one name and are then joined. `written` is what stands before the
    // name in the script, so with the suffix ".jpg" the name "a.jpg" written after "-" is answered
    // with "-a".
    QStringList hints;
    // An empty name equals its trimmed self, so front() and back() below are only reached when
    // there is at least one character.
    if (name != name.trimmed())
        hints << QStringLiteral("the name has a space at its %1 (shown as \u2420), which is part of it")
                     .arg(name.trimmed().isEmpty() || (name.front().isSpace() && name.back().isSpace())
                              ? QStringLiteral("start and end")
                          : name.front().isSpace() ? QStringLiteral("start")
                                                   : QStringLiteral("end"));
    // The size test leaves out a name that is nothing but the extension: taking the extension off
    // would leave no name to suggest.
    if (name.trimmed().endsWith(suffix, Qt::CaseInsensitive) && name.trimmed().size() > suffix.size())
        hints << QStringLiteral("leave the extension off (%1), since the game adds %2 itself")
                     .arg(quoted(written + name.trimmed().chopped(suffix.size())), quoted(suffix));
    return hints.isEmpty() ? QString() : QStringLiteral("; ") + hints.join(QStringLiteral("; "));
}

// Pictures are checked as the game decodes them on a screen of this size.
const QSize kCheckedScreen(1920, 1080);

// A path as a shell command line takes it: quoted when it holds more than plain characters.
QString shellWord(const QString& path)
{
    const bool plain = std::all_of(path.begin(), path.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char('_')
               || c == QLatin1Char('-');
    });
    // all_of is true for an empty path, which must still be quoted, or the word would vanish from
    // the command line.
    if (plain && !path.isEmpty())
        return path;
    QString word = path;
    // Within single quotes the shell has no escape, so each quote closes the string, adds an
    // escaped quote and opens it again: a'b becomes 'a'\''b'.
    word.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + word + QLatin1Char('\'');
}

// A failure in words that follow a file's name: a decoder's own reason is put in brackets.
QString followingTheName(const Failure& failure)
{
    // Callers put the result straight after a file's name. Some kinds of failure already carry a
    // reason worded for that place; the others need a verb in front of theirs.
    if (followsTheName(failure.kind))
        return failure.reason;
    if (failure.kind == FailureKind::TooManyPixels)
        return QStringLiteral("cannot be shown (%1)").arg(failure.reason);
    return QStringLiteral("cannot be read (%1)").arg(failure.reason);
}

// checkNameStart() asks this of the character right after a command word: either of these can be
// dropped there without costing the name a letter.
bool isNameSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char('_');
}

} // namespace

// Whether a folder of the game folder (txt/ or img/) really lies inside it, links resolved.
bool staysInside(const QString& folder, const QString& gameFolder)
{
    // canonicalFilePath() is empty for a path that does not exist, so a missing folder counts as
    // not inside. The slash added before the comparison keeps /games/story2 from passing as a
    // folder within /games/story.
    const QString real = QFileInfo(folder).canonicalFilePath();
    const QString game = QFileInfo(gameFolder).canonicalFilePath();
    return !real.isEmpty() && !game.isEmpty() && (real == game || real.startsWith(game + QLatin1Char('/')));
}

// The paths of this class are built by plain concatenation, so all three folders end in a slash.
// The last two initialisers read m_folder, which must therefore be declared before them in the
// class.
Checker::Checker(const QString& folder)
    : m_folder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/')),
      m_dirTxt(m_folder + QStringLiteral("txt/")),
      m_dirImg(m_folder + QStringLiteral("img/"))
{
}

// Works in phases that depend on their order: what the game itself opens is followed first, then
// the scripts left over, and only then are loops and unreached files told, because those need the
// complete records of the reading before them.
std::vector<Finding> Checker::run()
{
    // "TXT" and "Img" are the game's folders too, as on Windows.
    m_dirTxt = folderLookedUp(m_dirTxt);
    // Both folders must be settled before a script or picture is looked up, since those paths are
    // built from them.
    m_dirImg = folderLookedUp(m_dirImg);
    if (QFileInfo(m_dirTxt).isDir() && !staysInside(m_dirTxt, m_folder)) {
        add(Severity::Error, QStringLiteral("txt"), 0,
            QStringLiteral("the script folder is a link that leads outside the game folder, to %1: the game opens "
                           "none of its scripts")
                .arg(QFileInfo(m_dirTxt).canonicalFilePath()));
    } else if (QFileInfo(m_dirTxt).isDir()) {
        // Every script is followed to the end of what it opens before the next one starts; one
        // already read on the way is not read again.
        for (const GameScript& script : gameScripts())
            openedByTheGame(script);
    } else {
        // The run goes on without scripts, so the music and the rest of the folder still get their
        // findings.
        add(Severity::Error, QStringLiteral("txt"), 0,
            QStringLiteral("there is no script folder: the game finds none of its scripts"));
    }
    checkMusic();
    checkCodeInFolder();
    // What the game reaches; the rest is still read for its own faults, which an author
    // finds before a script that opens it is written or its typo mended.
    const std::set<QString> reachedScripts = m_reachedScripts;
    // These are copies because following the stray scripts adds to both member sets. Comparing the
    // copy with the grown set is what separates a file that nothing names from one that only stray
    // scripts name.
    const std::set<QString> reachedPictures = m_reachedPictures;
    // The list is fixed before any stray is followed. If stray a.dat opens stray b.dat, both are
    // in it, and b.dat is by then also in m_reachedScripts, so notes() can word the two
    // differently.
    const QStringList strayScripts = unreached(m_dirTxt, kScriptSuffix, reachedScripts);
    // A stray that an earlier stray opened is already marked as read, and follow() skips it.
    for (const QString& path : strayScripts)
        if (stateOf(path) == ScriptState::Readable)
            follow(path);
    // This has to wait for the strays too, since a loop may run through scripts that only they
    // open.
    checkLoops();
    notes(strayScripts, m_reachedScripts, "neither the game nor any script opens this script",
          "only scripts that the game never opens open this script");
    // The pictures are compared with the earlier copy, so one shown only by a stray script still
    // counts as unreached by the game.
    notes(unreached(m_dirImg, kPictureSuffix, reachedPictures), m_reachedPictures, "no script shows this picture",
          "only scripts that the game never opens show this picture");
    // By file, then line; a file's own findings first, and those of one line in the order found.
    std::stable_sort(m_findings.begin(), m_findings.end(), [](const Finding& a, const Finding& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    // The findings are moved out and the records of what was read stay behind, so a Checker serves
    // for one run only.
    return std::move(m_findings);
}

void Checker::add(Severity severity, const QString& file, int line, const QString& message)
{
    m_findings.push_back({severity, file, line, message});
}

// Returns the folder as given unless exactly the letter case differs; a missing or ambiguous one
// stays unchanged and is left to the tests in run(). The slash is put back because file names are
// appended directly.
QString Checker::folderLookedUp(const QString& dir) const
{
    const NameLookup found = lookUpName(m_folder, dir);
    return found.match == NameLookup::Match::IgnoringCase ? found.path + QLatin1Char('/') : dir;
}

// Tells of a name that matches only when case is ignored, and returns the path that is really
// there. An exact, missing or ambiguous name comes back unchanged and unreported: stateOf() and
// ambiguity() deal with those. An empty `file` means that the game itself asks, and the finding
// then goes to the file found.
QString Checker::lookedUp(const QString& path, const QString& file, int line, const QString& what)
{
    const NameLookup found = lookUpName(m_folder, path);
    if (found.match != NameLookup::Match::IgnoringCase)
        return path;
    // The game's own names (the scripts it opens by itself, bgm.wav) are fixed: only the file
    // can change.
    const QString advice =
        file.isEmpty()
            ? QStringLiteral("rename the file to %1, since the game's own names are fixed").arg(relative(path))
            : QStringLiteral("spell both alike");
    add(Severity::Warning, file.isEmpty() ? relative(found.path) : file, line,
        QStringLiteral("%1 opens %2: the name matches only when case is ignored; the game opens it, as Windows "
                       "does, but %3")
            .arg(what, relative(found.path), advice));
    return found.path;
}

// Empty unless several files compete for the name. The words continue a sentence that has just
// named the file, so callers add them after the path.
QString Checker::ambiguity(const QString& path) const
{
    const NameLookup found = lookUpName(m_folder, path);
    if (found.match != NameLookup::Match::Ambiguous)
        return {};
    QStringList names;
    for (const QString& candidate : found.candidates)
        names << relative(candidate);
    return QStringLiteral("is missing: %1 files match its name only when case is ignored, so the game opens "
                          "none of them (%2)")
        .arg(found.candidates.size())
        .arg(names.join(QStringLiteral(", ")));
}

// Findings carry their file in this form, and run() sorts by it.
QString Checker::relative(const QString& path) const
{
    const QString shown = QDir(m_folder).relativeFilePath(path);
    return shown.size() > kShownNameLength ? shown.left(kShownNameLength) + QStringLiteral("\u2026") : shown;
}

// The answer is kept per path, so a script named in many places is opened only once for this, and
// all findings about it agree.
ScriptState Checker::stateOf(const QString& path)
{
    const auto known = m_scriptStates.find(path);
    if (known != m_scriptStates.end())
        return known->second;
    ScriptState state = ScriptState::Readable;
    ScriptFile file;
    // Asked before opening, so that the list of competing files becomes the reason in m_scriptWhy
    // rather than the error from open().
    if (const QString several = ambiguity(path); !several.isEmpty()) {
        state = ScriptState::Unreadable;
        m_scriptWhy.emplace(path, several);
    } else if (const auto opened = file.open(path, m_folder, m_dirTxt); !opened) {
        state = file.problem() == FolderFile::Problem::Missing ? ScriptState::Missing : ScriptState::Unreadable;
        m_scriptWhy.emplace(path, opened.error());
    } else if (file.atEnd()) {
        // Nothing has been read yet at this point, so being at the end means that the file holds
        // nothing.
        state = ScriptState::Empty;
    }
    m_scriptStates.emplace(path, state);
    return state;
}

// The state must come from stateOf() for the same path: that call stores the reason which at()
// looks up here, and at() throws when there is none. A readable script has no text.
QString Checker::stateText(const QString& path, ScriptState state) const
{
    switch (state) {
    case ScriptState::Missing:
        return QStringLiteral("is missing");
    case ScriptState::Unreadable:
        return m_scriptWhy.at(path);
    case ScriptState::Empty:
        return QStringLiteral("is empty");
    case ScriptState::Readable:
        break;
    }
    return {};
}

void Checker::openedByTheGame(const GameScript& script)
{
    const QString asked = QDir::cleanPath(m_dirTxt + script.name + kScriptSuffix);
    const QString path = lookedUp(asked, {}, 0, QStringLiteral("the script %1").arg(quoted(script.name)));
    // Recorded whatever the state turns out to be, so a script that is there but empty still
    // counts as reached.
    m_reachedScripts.insert(path);
    const ScriptState state = stateOf(path);
    if (state != ScriptState::Readable) {
        add(Severity::Error, relative(path), 0,
            QStringLiteral("the script %1 %2, but %3: the player gets a not-found message")
                .arg(quoted(script.name), stateText(path, state), script.when));
        return;
    }
    follow(path);
}

// Reads a script and everything it leads to, using a queue of its own instead of recursion, so a
// long chain of scripts does not deepen the call stack.
void Checker::follow(const QString& first)
{
    std::deque<QString> pending{first};
    while (!pending.empty()) {
        // A copy is needed, since pop_front() destroys the element.
        const QString path = pending.front();
        pending.pop_front();
        // m_readScripts outlives this call. It ends the walk when scripts open one another in a
        // circle, and keeps a script shared by several others from being reported twice.
        if (!m_readScripts.insert(path).second)
            continue;
        const std::vector<QString> opened = readScript(path);
        // New scripts go to the front in the order of their lines, which gives depth first: if A
        // opens B and C, and B opens D, the order is A, B, D, C.
        pending.insert(pending.begin(), opened.begin(), opened.end());
    }
}

// Returns the readable scripts that this one opens, in line order and possibly with repeats, which
// follow() drops. On the way it adds findings, marks what is reached, and notes in m_silentOpens a
// script that opens another before showing text.
std::vector<QString> Checker::readScript(const QString& path)
{
    std::vector<QString> opened;
    const QString file = relative(path);
    ScriptFile script;
    // Paths arrive here only after stateOf() has called them readable, so a failure now means that
    // the file changed in between, and there is nothing to follow.
    if (!script.open(path, m_folder, m_dirTxt))
        return opened;
    // A script saved as UTF-8 is told once, as a whole, rather than byte by byte.
    const bool utf8 = savedAsUtf8(path, file);
    // One line ahead, as the reader reads: a text line's page end depends on the line after it.
    auto readAhead = [&script]() -> std::optional<DecodedLine> {
        if (const auto bytes = script.readLineBytes())
            return decodeCp932(*bytes);
        return std::nullopt;
    };
    ShownPage page(file);
    std::optional<DecodedLine> next = readAhead();
    int lineNo = 0;
    // Whether a line has been shown: a ">ive" before any opens its script in the same step.
    bool shown = false;
    while (next) {
        ++lineNo;
        const DecodedLine decoded = std::move(*next);
        // Must come before the switch: from here on `next` is the line after the one being judged,
        // which the page model and the note about unplayed lines rely on.
        next = readAhead();
        // In a UTF-8 script nearly every wide character could cause such a finding, and
        // savedAsUtf8() has already explained them together.
        if (!decoded.invalidColumns.empty() && !utf8)
            invalidBytes(file, lineNo, decoded.invalidColumns);
        const QString& line = decoded.text;
        const ParsedLine parsed = classifyLine(line);
        bool leaves = false;
        switch (parsed.kind) {
        case LineKind::Tugi:
            leaves = true;
            break;
        case LineKind::End:
            leaves = true;
            // A new game opens the opening script within the same step.
            if (!shown && stateOf(openingScript()) == ScriptState::Readable)
                m_silentOpens.emplace(path, SilentOpen{openingScript(), lineNo,
                                                       QStringLiteral("%1 starts a new game, which opens %2")
                                                           .arg(quoted(line), relative(openingScript()))});
            break;
        case LineKind::Ive:
            leaves = true;
            checkNameStart(file, lineNo, line, parsed.argument);
            // Only a script that can be read comes back, so a broken target is neither followed
            // nor made a link for checkLoops(). As the loop ends after this line, a script has at
            // most one entry in m_silentOpens.
            if (auto target = scriptOpened(file, lineNo, line, parsed.argument)) {
                opened.push_back(*target);
                if (!shown)
                    m_silentOpens.emplace(
                        path, SilentOpen{*target, lineNo,
                                         QStringLiteral("%1 opens %2").arg(quoted(line), relative(*target))});
            }
            break;
        case LineKind::Img:
            checkNameStart(file, lineNo, line, parsed.argument);
            // Both kinds of line name a picture, but only ">img" has a command word whose next
            // character can swallow part of the name.
            [[fallthrough]];
        case LineKind::Dash:
            // Without a name, "-" blanks the picture area and ">img" repaints the last picture.
            if (!parsed.argument.isEmpty())
                checkPicture(file, lineNo, parsed.argument);
            break;
        case LineKind::Empty:
            // The page is measured before the model is told of the empty line, while its text is
            // still complete.
            pageCleared(page);
            page.model.emptyLine();
            break;
        case LineKind::Text:
            // Only a text line counts as shown. A script that shows just pictures and then opens
            // another still opens it silently for checkLoops().
            shown = true;
            checkLooksLikeCommand(file, lineNo, line);
            checkNotACommand(file, lineNo, line);
            // At the end of the file the model is given "tugi" as the following line, so the last
            // text line is judged as if that command came next.
            textLine(page, lineNo, line, next ? next->text : QStringLiteral("tugi"));
            break;
        }
        // The game leaves the script here; what follows is never shown.
        if (leaves) {
            // Nothing is noted when the leaving line is also the last one.
            if (next)
                add(Severity::Note, file, lineNo,
                    QStringLiteral("the game leaves the script here: the lines after this one are never played"));
            break;
        }
    }
    // Measures the page still open, whether the loop stopped at a leaving line or ran out of
    // lines.
    pageCleared(page);
    return opened;
}

void Checker::textLine(ShownPage& page, int lineNo, const QString& line, const QString& nextLine)
{
    // A page that ended with the previous text line is kept until now, and is measured and cleared
    // before this line starts the next.
    if (page.model.ended())
        pageCleared(page);
    // The finding about a page that is too long points at this line, so it is set only while the
    // page has no text yet.
    if (page.text.isEmpty())
        page.firstLine = lineNo;
    // The model returns the whole text of the page with the line worked in, not just the addition.
    page.text = page.model.textLine(page.text, line, nextLine);
}

// Measures the finished page in every window frame of kPageFitFrames and warns at most once, for
// the frame with the least room among those where it does not fit. An empty page is passed over,
// so calling this again is harmless.
void Checker::pageCleared(ShownPage& page)
{
    if (!page.text.isEmpty()) {
        std::optional<int> fewest;
        int smallest = 0;
        const PageFitFrame* where = nullptr;
        int lines = 0;
        for (std::size_t i = 0; i < std::size(kPageFitFrames); ++i) {
            const Frm& window = messageArea(i);
            const int height = window.textHeightPx(page.text);
            const int area = window.textAreaPx().height();
            // Keeps the divisions below from dividing by zero.
            const int line = std::max(1, window.lineHeightPx());
            if (height > area && (!where || area < smallest)) {
                smallest = area;
                // Whole lines only: an area of 130 pixels with lines of 20 holds 6, and the half
                // line left over does not count. The height of the text is rounded instead, so 159
                // pixels make 8 lines.
                fewest = area / line;
                where = &kPageFitFrames[i];
                lines = qRound(double(height) / line);
            }
        }
        if (where)
            add(Severity::Warning, page.file, page.firstLine,
                QStringLiteral("the page from here has %1 lines once wrapped, but the message area shows %2 "
                               "under %3's %4-pixel title bar%5, at the start-up window on a %6x%7 screen: the "
                               "player never sees its last lines")
                    .arg(lines)
                    .arg(*fewest)
                    .arg(QLatin1String(where->windowManager))
                    .arg(where->frame.top())
                    .arg(*where->setting ? QStringLiteral(" (%1)").arg(QLatin1String(where->setting)) : QString())
                    .arg(kPageFitScreen.width())
                    .arg(kPageFitScreen.height()));
    }
    page.text.clear();
}

// Each window is built on first use and kept, since every page of every script is measured in it.
// The index serves both m_windows and kPageFitFrames, so the two must list the frames in the same
// order.
const Frm& Checker::messageArea(std::size_t frame)
{
    auto& window = m_windows[frame];
    if (!window) {
        window = std::make_unique<MeasuringWindow>();
        window->frm = std::make_unique<Frm>(FrmServices{
            .clock = window->clock,
            .random = window->random,
            .messageBox = window->messages,
            .sound = window->silence,
            .screen = ScreenInfo{.size = kPageFitScreen, .logicalDpi = 96},
            .programFolder = window->noStory.path(),
            // As the replay tool's window: no frame of the platform's; the window manager's
            // comes after showing, as a real one does, and the client area gives way to it.
            .countFrame = false,
        });
        window->frm->start();
        window->frm->systemFrame(kPageFitFrames[frame].frame);
    }
    return *window->frm;
}

// Takes a script for UTF-8 when it has the mark or a byte above 0x7F, and the whole of it decodes
// without error. The result makes readScript() leave out its findings on single bytes.
bool Checker::savedAsUtf8(const QString& path, const QString& file)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    const QByteArray bom("\xEF\xBB\xBF");
    const bool marked = bytes.startsWith(bom);
    const QByteArray body = marked ? bytes.mid(bom.size()) : bytes;
    // The position of the first byte that is not ASCII, or the size of the body when there is
    // none.
    const qsizetype firstWide =
        std::find_if(body.begin(), body.end(), [](char c) { return (c & 0x80) != 0; }) - body.begin();
    // Plain ASCII without the mark reads the same either way, so there is nothing to tell.
    if (!marked && firstWide == body.size())
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    // A single sequence that does not decode is enough to drop the idea; the invalid bytes are
    // then told line by line.
    if (decoder.hasError())
        return false;

    QString what;
    if (firstWide < body.size()) {
        // The first few characters that are not ASCII, as they were meant and as the game shows them.
        const QString from = decoder(body.mid(firstWide).left(64));
        // Eight UTF-16 units take at most 24 bytes of UTF-8, so the sample of 64 bytes suffices,
        // and a character cut in two at its end is never quoted.
        qsizetype n = 0;
        while (n < from.size() && n < 8 && from[n].unicode() >= 0x80)
            ++n;
        // Only the limit of eight can stop the count between the halves of a surrogate pair; the
        // second half is then taken along, as half a pair is no character.
        if (n < from.size() && from[n].isLowSurrogate())
            ++n;
        const QString meant = from.left(n);
        what = QStringLiteral("%1 shows as %2").arg(quoted(meant), quoted(cp932ToText(meant.toUtf8().toStdString())));
    }
    if (marked) {
        const QString mark =
            QStringLiteral("it begins with the UTF-8 byte-order mark, which shows as %1 in front of its first line")
                .arg(quoted(cp932ToText(bom.toStdString())));
        what = what.isEmpty() ? mark : mark + QStringLiteral(", and ") + what;
    }
    // The command writes to a second file because redirecting to the script itself would empty it
    // before iconv reads it. The && replaces the script only after iconv has succeeded.
    const QString converted = file + QStringLiteral(".cp932");
    // iconv takes the mark for a character that code page 932 lacks and stops at it, so the
    // mark's three bytes are left off first.
    const QString command = marked ? QStringLiteral("tail -c +4 %1 | iconv -f UTF-8 -t CP932 > %2 && mv %2 %1")
                                   : QStringLiteral("iconv -f UTF-8 -t CP932 %1 > %2 && mv %2 %1");
    add(Severity::Warning, file, 0,
        QStringLiteral("the script is saved as UTF-8, but the game reads code page 932: %1; convert it, from the "
                       "game folder, with: %2")
            .arg(what, command.arg(shellWord(file), shellWord(converted))));
    return true;
}

// Puts all bad bytes of a line into one finding. `columns` must not be empty, which readScript()
// sees to.
void Checker::invalidBytes(const QString& file, int line, const std::vector<int>& columns)
{
    QStringList numbers;
    for (int column : columns)
        numbers << QString::number(column);
    const QString where = columns.size() == 1
                              ? QStringLiteral("byte at column %1 is").arg(numbers.front())
                              : QStringLiteral("bytes at columns %1 are").arg(numbers.join(QStringLiteral(", ")));
    add(Severity::Warning, file, line,
        QStringLiteral("the %1 not valid code page 932: the game shows \uFFFD there").arg(where));
}

// Called for lines already classed as text. The line is classed again without leading space and in
// lower case, and a command that appears only then is reported: for " >IVE b" start is 1, and the
// finding sets " >IVE" against ">ive".
void Checker::checkLooksLikeCommand(const QString& file, int line, const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    const QString corrected = text.mid(start).toLower();
    const LineKind kind = classifyLine(corrected).kind;
    if (kind == LineKind::Text || kind == LineKind::Empty)
        return;
    // "-" is a single character; the other command words are quoted as four.
    const qsizetype length = kind == LineKind::Dash ? 1 : 4;
    // When a line has both faults, only the leading space is named.
    const QString why = start > 0 ? QStringLiteral("a command must begin in the first character")
                                  : QStringLiteral("commands are written in lower case");
    add(Severity::Warning, file, line,
        QStringLiteral("%1 looks like the command %2, but %3, so the game shows this line as text")
            .arg(quoted(text.left(start + length)), quoted(corrected.left(length)), why));
}

// Compares the beginning only, so whatever follows the word on the line makes no difference.
void Checker::checkNotACommand(const QString& file, int line, const QString& text)
{
    for (const char* word : {">game", ">rek"}) {
        if (!text.startsWith(QLatin1String(word)))
            continue;
        add(Severity::Warning, file, line,
            QStringLiteral("%1 is no command: the game shows this line as text, and ends the page before it "
                           "as if it were one")
                .arg(quoted(QLatin1String(word))));
        return;
    }
}

// Does the same lookup as lookedUp() but adds no finding, since this is asked at any line that
// starts a new game. An ambiguous name comes back as asked, and stateOf() then calls it
// unreadable.
QString Checker::openingScript() const
{
    const QString asked = m_dirTxt + QStringLiteral("opn") + kScriptSuffix;
    const NameLookup found = lookUpName(m_folder, asked);
    return found.match == NameLookup::Match::IgnoringCase ? found.path : asked;
}

// Each script has at most one silent open, so from any start there is a single way on, which
// either ends or comes back to a script already passed. Both cases are told: an endless loop, and
// a chain longer than the game follows.
void Checker::checkLoops()
{
    std::set<QString> told;
    std::set<QString> opened;
    // Collects every script that another opens silently; a start that is not among them is the
    // head of its chain.
    for (const auto& [start, open] : m_silentOpens)
        opened.insert(open.target);
    for (const auto& [start, open] : m_silentOpens) {
        std::vector<QString> chain{start};
        QString at = open.target;
        // With A opening B, B opening C and C opening B, the chain from A becomes A, B, C and the
        // walk stops with `at` on B. The search below then finds B at index 1, so the loop is B,
        // C.
        while (m_silentOpens.contains(at) && std::find(chain.begin(), chain.end(), at) == chain.end()) {
            chain.push_back(at);
            at = m_silentOpens.at(at).target;
        }
        const auto loopStart = std::find(chain.begin(), chain.end(), at);
        if (loopStart == chain.end()) {
            // A chain that ends: told from its head, when it is longer than the game goes.
            chain.push_back(at);
            // Starting points inside a chain are skipped, as the head tells it for them all. Past
            // this test the chain has more than kMaxOpenDepth entries, so the index used in the
            // message exists.
            if (opened.contains(start) || chain.size() <= std::size_t(kMaxOpenDepth))
                continue;
            const SilentOpen& line = m_silentOpens.at(start);
            add(Severity::Error, relative(start), line.line,
                QStringLiteral("%1 before any line is shown, and from there %2 scripts open one another so, more "
                               "than the game goes: it stops with \"%3\", and nothing more happens until it is "
                               "closed")
                    .arg(line.text)
                    .arg(chain.size() - 1)
                    .arg(loopMessage(QStringLiteral("\u2026/") + relative(chain[kMaxOpenDepth]))));
            continue;
        }
        // Scripts that merely lead into the loop are left out here.
        const std::vector<QString> loop(loopStart, chain.end());
        // Told once, at the first script of the loop.
        const QString first = *std::min_element(loop.begin(), loop.end());
        // Every start that ends in this loop finds the same smallest path, so only the first of
        // them gets past this.
        if (!told.insert(first).second)
            continue;
        // The script the game refuses to open, when the loop is entered at its first.
        const std::size_t firstAt = std::find(loop.begin(), loop.end(), first) - loop.begin();
        // Counts kMaxOpenDepth steps on from the first script, going round as often as needed.
        // Were the limit 5, in a loop of 2 with the first script at index 1, (1 + 5) % 2 gives
        // index 0.
        const QString refused = loop[(firstAt + kMaxOpenDepth) % loop.size()];
        // The entry is sure to exist, because only scripts with a silent open of their own are put
        // in the chain.
        const SilentOpen& line = m_silentOpens.at(first);
        add(Severity::Error, relative(first), line.line,
            QStringLiteral("%1 before any line is shown, and from there the scripts open one another so without "
                           "end: the game stops with \"%2\", and nothing more happens until it is closed")
                .arg(line.text, loopMessage(QStringLiteral("\u2026/") + relative(refused))));
    }
}

// With ">ivefoo" the "f" is dropped and the name is "oo"; with ">ivex" nothing is left. A line
// shorter than five characters has nothing after the command to lose.
void Checker::checkNameStart(const QString& file, int line, const QString& text, const QString& name)
{
    if (text.size() < 5 || isNameSeparator(text[4]))
        return;
    const QString command = text.left(4);
    const QString result = name.isEmpty() ? QStringLiteral("nothing is left of the name")
                                          : QStringLiteral("the name is %1").arg(quoted(name));
    add(Severity::Warning, file, line,
        QStringLiteral(
            "%1 takes its name from the sixth character on, so %2 after it is dropped and %3; put a space after %1")
            .arg(quoted(command), quoted(text.mid(4, 1)), result));
}

// Resolves the name after ">ive" and reports what is wrong with it. A path is returned only for a
// script that can be read, so the caller may follow it without a further test.
std::optional<QString> Checker::scriptOpened(const QString& file, int line, const QString& text, const QString& name)
{
    const auto target = fileInFolder(m_dirTxt, name, kScriptSuffix);
    if (!target) {
        add(Severity::Error, file, line,
            QStringLiteral("%1 names a script outside txt/: the player gets a not-found message").arg(quoted(text)));
        return std::nullopt;
    }
    const QString path = lookedUp(QDir::cleanPath(*target), file, line, quoted(text));
    m_reachedScripts.insert(path);
    const ScriptState state = stateOf(path);
    // A missing name is a warning even when the file cannot be opened, and if ".dat" is readable
    // it is followed like any other script.
    if (name.isEmpty()) {
        // The game asks for a script with no name at all, the file ".dat".
        const QString outcome =
            state == ScriptState::Readable
                ? QStringLiteral("it is read")
                : QStringLiteral("it %1, so the player gets a not-found message").arg(stateText(path, state));
        add(Severity::Warning, file, line,
            QStringLiteral("a %1 line without a name opens %2; %3")
                .arg(quoted(QStringLiteral(">ive")), relative(path), outcome));
    } else if (state != ScriptState::Readable) {
        // The hints concern names that match no file, so they are given only for a missing one.
        // Cutting the name off the line leaves the command: for ">ive b.dat" that is ">ive ", and
        // the advice reads ">ive b".
        const QString hint = state == ScriptState::Missing
                                 ? nameHint(name, kScriptSuffix, text.left(text.size() - name.size()))
                                 : QString();
        add(Severity::Error, file, line,
            QStringLiteral("%1 opens %2, which %3: the player gets a not-found message%4")
                .arg(quotedName(text), relative(path), stateText(path, state), hint));
    }
    if (state != ScriptState::Readable)
        return std::nullopt;
    return path;
}

void Checker::checkPicture(const QString& file, int line, const QString& name)
{
    const auto target = fileInFolder(m_dirImg, name, kPictureSuffix);
    if (!target) {
        add(Severity::Error, file, line,
            QStringLiteral("the picture %1 lies outside img/: the game shows no picture").arg(quoted(name)));
        return;
    }
    const QString path =
        lookedUp(QDir::cleanPath(*target), file, line, QStringLiteral("the picture %1").arg(quotedName(name)));
    // Recorded before the picture is loaded, so a damaged one that a script names is not also
    // listed as unreached.
    m_reachedPictures.insert(path);
    // Settled before loading, so that the finding can list the competing files.
    if (const QString several = ambiguity(path); !several.isEmpty()) {
        add(Severity::Error, file, line,
            QStringLiteral("the picture %1 (%2) %3: the picture area stays blank")
                .arg(quotedName(name), relative(path), several));
        return;
    }
    // Decoded as the game decodes it, with its limits and at its reduced size, once per file.
    const Expected<CachedPicture> picture = m_pictures.load(path, m_folder, m_dirImg, kCheckedScreen);
    if (!picture) {
        // The advice shows the corrected name after "-", whichever of the two picture commands the
        // line used.
        const QString hint =
            picture.kind() == FailureKind::Missing ? nameHint(name, kPictureSuffix, QStringLiteral("-")) : QString();
        add(Severity::Error, file, line,
            QStringLiteral("the picture %1 (%2) %3: the picture area stays blank%4")
                .arg(quotedName(name), relative(path), followingTheName(picture.failure()), hint));
    } else if (!picture->warning.isEmpty()) {
        add(Severity::Warning, file, line,
            QStringLiteral("the picture %1 (%2) is damaged (%3): the game shows what of it decodes")
                .arg(quoted(name), relative(path), picture->warning));
    }
}

} // namespace checking

std::vector<Finding> checkGameFolder(const QString& folder)
{
    // The folder is only read while it is checked: each of its folders is listed once, however
    // many names are looked up in it.
    const FolderListings listings;
    // `listings` is not passed on, but it must live until run() returns, and as a local it does. A
    // fresh Checker for each call keeps the records of one folder out of the next check.
    return checking::Checker(folder).run();
}

} // namespace dorokan

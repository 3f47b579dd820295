// The script reader and the pace of reading: opening scripts, one step per line, pages and skipping.
#include "story/reader.h"

#include "core/boolean.h"
#include "core/handler.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/runtime_error.h"
#include "story/line_kind.h"

#include <QDir>

#include <utility>

namespace dorokan {

namespace {

QString nameText(const ScriptName& name)
{
    // A number names a script by its decimal digits, so 0 leads SayOpen to "0.dat".
    if (const int* n = std::get_if<int>(&name))
        return QString::number(*n);
    return std::get<QString>(name);
}

} // namespace

QString loopMessage(const QString& shownPath)
{
    return shownPath + QStringLiteral(" loops: its scripts open one another without showing a line");
}

Reader::Reader(Timer& TimSay, Timer& Tim, MessageBox& messageBox, ReaderTies ties)
    : m_TimSay(TimSay), m_Tim(Tim), m_messageBox(messageBox), m_ties(std::move(ties))
{
}

void Reader::setFolders(const QString& dirApp, const QString& dirTxt)
{
    m_dirApp = dirApp;
    m_dirTxt = dirTxt;
}

QString Reader::openScript() const
{
    // SayNext closes only FileNo at "tugi", ">ive" and ">end" and leaves m_openPath set, so the
    // path counts only while the file is open.
    if (!FileNo.isOpen() || m_openPath.isEmpty())
        return {};
    return QDir(m_dirApp).relativeFilePath(m_openPath);
}

ReaderState Reader::state() const
{
    return ReaderState{NextLine, m_page.mark(), m_page.pageLines(), StopAtMark, openScript()};
}

void Reader::close()
{
    FileNo.close();
    m_openPath.clear();
}

void Reader::SayOpen(const ScriptName& name)
{
    const QString text = nameText(name);
    // From here on a refused or failed open leaves no script open, and later steps find nothing to
    // read.
    close();
    // Skipping does not carry over into a new script: it starts at the normal pace and stops at
    // its page ends.
    StopAtMark = True;
    m_TimSay.setInterval(100);
    SaySet(QString());
    m_page.startScript();
    // The panel must be hidden before Lbl_Click below, which does nothing while it is shown.
    m_ties.showPanel(false);
    m_Tim.setEnabled(false);

    const QString shown = joinedPath(m_dirTxt, text, QStringLiteral(".dat"));
    if (m_openDepth >= kMaxOpenDepth) {
        qCDebug(lcStory) << "not opening" << shown << "- scripts opened" << m_openDepth << "deep without a line";
        m_messageBox.show(loopMessage(shown));
        return;
    }
    // The depth covers the Lbl_Click below, where a ">ive" reached before any text line calls
    // SayOpen again. A text line ends the step and unwinds the count, so scripts that show lines
    // may open one another endlessly.
    ++m_openDepth;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_openDepth};

    const auto notFound = [&] { m_messageBox.show(shown + QStringLiteral(" not found")); };
    const auto path = fileInFolder(m_dirTxt, text, QStringLiteral(".dat"));
    if (!path) {
        qCDebug(lcStory) << "cannot open" << shown << "- the name reaches outside the script folder";
        notFound();
        return;
    }
    if (auto opened = FileNo.open(*path, m_dirApp, m_dirTxt); !opened) {
        qCDebug(lcStory) << "cannot open" << shown << "-" << opened.error();
        notFound();
        return;
    }
    m_openPath = FileNo.path();
    try {
        // Reading runs one line ahead: SayNext takes its line from NextLine, so the first must be
        // there before the first step.
        NextLine = FileNo.readLine();
    } catch (const RuntimeError& e) {
        // An empty script: its first line is a read past the end.
        qCDebug(lcStory) << "cannot read" << shown << "-" << e.what();
        notFound();
        return;
    }
    Lbl_Click();
}

void Reader::SaySet(const QString& text)
{
    m_ties.setText(text);
}

void Reader::GameOn()
{
    m_ties.showPanel(true);
    m_Tim.setEnabled(true);
    SaySet(QString());
    m_TimSay.setEnabled(false);
}

void Reader::SayNext()
{
    // A step ends quietly at its first error; what it did before stays done.
    try {
        // Picture, clearing and empty lines go on to the next line within the same step.
        for (;;) {
            if (!FileNo.isOpen()) {
                // After a failed open there is nothing to read: the step does nothing.
                qCDebug(lcEvents, "SayNext: ended with no script open");
                return;
            }
            const QString line = NextLine;
            // A script of the single line "一" shows it with the page mark, since "tugi" follows;
            // the next step then starts the mini-game.
            NextLine = FileNo.atEnd() ? QStringLiteral("tugi") : FileNo.readLine();

            const ParsedLine parsed = classifyLine(line);
            switch (parsed.kind) {
            case LineKind::Tugi:
                FileNo.close();
                GameOn();
                return;
            case LineKind::Ive:
                FileNo.close();
                GameOn();
                // SayOpen hides the panel and stops Tim again; TimSay stays off until Lbl_Click
                // has taken the new script's first step.
                SayOpen(parsed.argument);
                return;
            case LineKind::Dash:
                if (!parsed.argument.isEmpty()) {
                    m_ties.showPicture(parsed.argument);
                } else {
                    m_ties.blankPicture();
                }
                continue;
            case LineKind::End:
                // Closed before newGame, so that a script opened from there is not closed
                // afterwards.
                FileNo.close();
                m_ties.newGame();
                return;
            case LineKind::Empty:
                SaySet(QString());
                // With the count at 0 instead of 1, the page after an empty line holds up to five
                // lines, not four.
                m_page.emptyLine();
                continue;
            case LineKind::Img:
                m_ties.showPicture(parsed.argument);
                continue;
            case LineKind::Text:
                // This leaves only the switch; the text is shown below and ends the step.
                break;
            }

            const QString text = m_page.textLine(m_ties.text(), line, NextLine);
            const bool pageEnds = m_page.ended();
            // While skipping, the timer runs on and the next text line replaces this page.
            if (pageEnds && StopAtMark == True)
                m_TimSay.setEnabled(false);
            SaySet(text);
            // Reported after SaySet, so that the message text already holds the whole page with
            // its mark.
            if (pageEnds)
                m_ties.pageCompleted();
            return;
        }
    } catch (const RuntimeError& e) {
        logPassedOver("SayNext", e);
    }
}

void Reader::TimSay_Timer()
{
    if (!waitsAtMark())
        SayNext();
}

bool Reader::waitsAtMark() const
{
    return m_page.ended() && StopAtMark != False;
}

void Reader::Lbl_Click()
{
    if (m_ties.panelShown())
        return;
    // The step is taken without asking waitsAtMark, which is how a click gets past a page end.
    SayNext();
    // Turned on even if the step ended a page or the script; the ticks then do nothing, held by
    // waitsAtMark or by the closed file.
    m_TimSay.setEnabled(true);
}

void Reader::Lbl_MouseDown(int button)
{
    if (m_ties.panelShown())
        return;
    // Only mode and pace change here; where a page end has stopped the timer, it takes Lbl_Click
    // to start it again.
    if (button == 2) {
        StopAtMark = False;
        m_TimSay.setInterval(1);
    } else {
        StopAtMark = True;
        m_TimSay.setInterval(100);
    }
}

} // namespace dorokan

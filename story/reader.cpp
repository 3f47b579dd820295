// The script reader and the pace of reading: opening scripts, one step per line, pages and skipping.
#include "app/conveniences.h"
#include "app/frm.h"
#include "story/line_kind.h"

#include <QDir>

namespace dorokan {

namespace {

const QString kMark = QStringLiteral("\u25BC");

// Scripts that open one another without ever showing a line would otherwise nest without end.
constexpr int kMaxOpenDepth = 64;

QString nameText(const ScriptName& name)
{
    if (const int* n = std::get_if<int>(&name))
        return QString::number(*n);
    return std::get<QString>(name);
}

bool begins(const QString& line, const char* word)
{
    return line.startsWith(QLatin1String(word));
}

} // namespace

QString Frm::openScript() const
{
    if (!m_file.isOpen() || m_openPath.isEmpty())
        return {};
    return QDir(DirApp).relativeFilePath(m_openPath);
}

void Frm::SayOpen(const ScriptName& name)
{
    const QString text = nameText(name);
    m_file.close();
    m_openPath.clear();
    StopAtMark = True;
    TimSay.setInterval(100);
    SaySet(QString());
    PageLines = 1;
    FileNo = 1;
    ComBak.setVisible(false);
    Tim.setEnabled(false);

    const QString shown = joinedPath(DirTxt, text, QStringLiteral(".dat"));
    if (m_openDepth >= kMaxOpenDepth) {
        m_services.messageBox->show(shown + QStringLiteral(" loops: its scripts open one another without showing a line"));
        return;
    }
    ++m_openDepth;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_openDepth};

    try {
        const auto path = fileInFolder(DirTxt, text, QStringLiteral(".dat"));
        if (!path || !m_file.open(*path))
            throw RuntimeError("file not found");
        m_openPath = *path;
        NextLine = m_file.readLine();
    } catch (const RuntimeError&) {
        m_services.messageBox->show(shown + QStringLiteral(" not found"));
        return;
    }
    Lbl_Click();
}

void Frm::SaySet(const QString& text)
{
    Lbl.setCaption(text);
}

void Frm::GameOn()
{
    ComBak.setVisible(true);
    Tim.setEnabled(true);
    SaySet(QString());
    TimSay.setEnabled(false);
}

void Frm::SayNext()
{
    // A step ends quietly at its first error; what it did before stays done.
    try {
        // Picture, clearing and empty lines go on to the next line within the same step.
        for (;;) {
            if (!m_file.isOpen())
                throw RuntimeError("bad file name or number");
            const QString line = NextLine;
            NextLine = m_file.atEnd() ? QStringLiteral("tugi") : m_file.readLine();

            const ParsedLine parsed = classifyLine(line);
            switch (parsed.kind) {
            case LineKind::Tugi:
                m_file.close();
                GameOn();
                return;
            case LineKind::Ive:
                m_file.close();
                GameOn();
                SayOpen(parsed.argument);
                return;
            case LineKind::Dash:
                if (!parsed.argument.isEmpty()) {
                    PicShow(parsed.argument);
                } else {
                    Pic.Cls();
                    m_painted.clear();
                }
                continue;
            case LineKind::End:
                m_file.close();
                Form_Activate();
                return;
            case LineKind::Empty:
                SaySet(QString());
                PageLines = 0;
                continue;
            case LineKind::Img:
                PicShow(parsed.argument);
                continue;
            case LineKind::Text:
                break;
            }

            const QString base = Mark == kMark ? QString() : Lbl.caption();
            const bool pageEnds = NextLine.isEmpty() || begins(NextLine, ">game") || begins(NextLine, ">end")
                                  || begins(NextLine, ">rek") || begins(NextLine, ">ive") || begins(NextLine, "tugi")
                                  || PageLines >= 4;
            if (pageEnds) {
                Mark = kMark;
                if (StopAtMark == True)
                    TimSay.setEnabled(false);
                PageLines = 0;
            } else {
                Mark = QString();
            }
            PageLines = static_cast<std::uint8_t>(PageLines + 1);
            SaySet(base + QStringLiteral("\r\n") + line + Mark);
            if (pageEnds)
                conveniences().pageCompleted();
            return;
        }
    } catch (const RuntimeError&) {
    }
}

void Frm::TimSay_Timer()
{
    if (Mark != kMark || StopAtMark == False)
        SayNext();
}

void Frm::Lbl_Click()
{
    if (ComBak.visible())
        return;
    SayNext();
    TimSay.setEnabled(true);
}

void Frm::Lbl_MouseDown(int button)
{
    if (ComBak.visible())
        return;
    if (button == 2) {
        StopAtMark = False;
        TimSay.setInterval(1);
    } else {
        StopAtMark = True;
        TimSay.setInterval(100);
    }
}

} // namespace dorokan

// The debug log says why a script, a picture or the music did not come, and faults are never silent.
#include "core/handler.h"
#include "tests/support/game_folder.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <variant>

namespace dorokan::test {
namespace {

// Starts whole games, and runs single handlers, while Qt's message handler is diverted into a
// list, then checks the category, severity and wording of what was logged. LogCapture is the piece
// the tests share: its constructor diverts the messages, its destructor puts the former handler
// back, and between them a static pointer leads each message to the living object's list. That
// pointer has room for one capture, so two must not overlap. A capture must also exist before the
// game or handler it watches, or the first messages escape it.
struct Logged {
    QtMsgType type;
    QString category;
    QString text;
};

// Collects what the game logs while it lives, with the game's debug categories switched on.
class LogCapture {
public:
    explicit LogCapture(const QString& rules = QStringLiteral("dorokan.*.debug=true"))
    {
        // Set before the handler goes in, so that the first message already finds a list.
        s_lines = &m_lines;
        QLoggingCategory::setFilterRules(rules);
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        // The reverse of the constructor's order: once the handler is out, no new message comes
        // here while the pointer is cleared and the list goes away.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_lines = nullptr;
    }
    // The lines of a category, each "type text" joined by newlines.
    QString of(const char* category) const
    {
        QStringList out;
        for (const Logged& l : m_lines)
            if (l.category == QLatin1String(category))
                out << l.text;
        return out.join(QLatin1Char('\n'));
    }
    // Gives severity and category beside the text, for checks that of() cannot make.
    const std::vector<Logged>& lines() const { return m_lines; }

private:
    // Qt takes a plain function pointer with no user data, hence a static function and a static
    // list pointer. Messages are kept and not passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (s_lines != nullptr)
            s_lines->push_back({type, QString::fromUtf8(context.category), text});
    }
    static inline std::vector<Logged>* s_lines = nullptr;
    std::vector<Logged> m_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST(Logging, EveryFailedOpenOrDecodeIsLoggedWithItsReason)
{
    struct Row {
        const char* what;
        // nullptr writes no opn script at all, which is the missing script of the first row.
        const char* opening; // the opening script
        const char* category;
        const char* mustContain; // in that category's log
    } rows[] = {
        {"a missing script", nullptr, "dorokan.story", "is missing"},
        {"a script name that climbs out of the folder", ">ive ../../x", "dorokan.story", "outside the script folder"},
        {"a missing picture", "-nowhere\nはじめ", "dorokan.picture", "is missing"},
        {"a picture that is no picture", "-broken\nはじめ", "dorokan.picture", "not a readable picture"},
        {"a picture name that climbs out of the folder", "-../../x\nはじめ", "dorokan.picture",
         "outside the picture folder"},
        {"a wave that is no wave", "はじめ", "dorokan.music", "cannot open"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GameFolder game;
        if (row.opening != nullptr)
            game.script(QStringLiteral("opn"), QString::fromUtf8(row.opening));
        game.pictureBytes(QStringLiteral("broken"), "not a picture at all");
        // Written for every row, so the music fails in each of them. That is why the reason is
        // looked for in the row's own category and not in the whole log.
        game.file(QStringLiteral("bgm.wav"), "RIFF but nothing more");
        // Declared before the Replay, so it hears the start-up and, being destroyed after it, the
        // shutdown too.
        LogCapture log;
        Replay r(game.path());
        r.start();
        EXPECT_TRUE(log.of(row.category).contains(QString::fromUtf8(row.mustContain)))
            << log.of(row.category).toStdString();
        // This covers every category, Qt's own included: one warning from anywhere fails the row.
        for (const Logged& l : log.lines())
            EXPECT_EQ(l.type, QtDebugMsg) << l.text.toStdString();
    }
}

TEST(Logging, OnlyTheGamesOwnErrorEndsAHandlerQuietly)
{
    struct Row {
        const char* what;
        // A plain function pointer, so the lambdas in the rows can capture nothing.
        void (*body)();
        std::optional<QtMsgType> logged; // the one line in dorokan.events, if any
        const char* says;
    } rows[] = {
        {"the game's run-time error", [] { throw RuntimeError("overflow"); }, QtDebugMsg,
         "test: ended by a run-time error: overflow"},
        {"a bad variant access", [] { (void)std::get<int>(std::variant<int, double>(1.0)); }, QtCriticalMsg,
         "test: a fault ended the event"},
        {"an index out of range", [] { throw std::out_of_range("index 3"); }, QtCriticalMsg,
         "test: a fault ended the event: index 3"},
        {"no error", [] {}, std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture log;
        // Even a fault that is no RuntimeError must be caught inside runHandler.
        EXPECT_NO_THROW(runHandler("test", row.body));
        // Counts lines of all categories, so a stray message fails too. It has to be an ASSERT,
        // since front() on an empty list is undefined.
        ASSERT_EQ(log.lines().size(), row.logged ? 1u : 0u) << log.of("dorokan.events").toStdString();
        if (!row.logged)
            continue;
        const Logged& line = log.lines().front();
        EXPECT_EQ(line.category, QStringLiteral("dorokan.events"));
        EXPECT_EQ(line.type, *row.logged);
        // Only the beginning is compared: the text of a bad variant access comes from the standard
        // library and may differ between them.
        EXPECT_TRUE(line.text.startsWith(QString::fromUtf8(row.says))) << line.text.toStdString();
    }
}

// A run-time error that the game passes over leaves the player nothing to see; the debug log of
// dorokan.events names the handler or step it ended, and says nothing unless asked.
TEST(Logging, EveryErrorPassedOverNamesWhereItEndedInTheDebugLog)
{
    struct Row {
        const char* what;
        const char* opening;
        const char* events;
        const char* says; // a line of dorokan.events
    } rows[] = {
        {"a minimised window cannot be sized", "はじめ", "minimize",
         "Form_Resize: ended by a run-time error: cannot size a minimised window"},
        {"a missing picture ends the reader's step", "-nowhere\nはじめ", "",
         "SayNext: ended by a run-time error: is missing"},
        {"a step after a failed open", ">ive missing", "click", "SayNext: ended with no script open"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row plays twice from a fresh folder, with the category switched on and then without
        // rules, so the silence is checked on the very errors that are known to log.
        for (const bool asked : {true, false}) {
            SCOPED_TRACE(asked ? "dorokan.events.debug=true" : "no logging rules");
            GameFolder game;
            game.script(QStringLiteral("opn"), QString::fromUtf8(row.opening));
            LogCapture log(asked ? QStringLiteral("dorokan.events.debug=true") : QString());
            Replay r(game.path());
            r.start();
            r.run(QString::fromUtf8(row.events));
            const QString events = log.of("dorokan.events");
            if (!asked) {
                // Compared as text and not by isEmpty(), so a failure prints the line that slipped
                // out.
                EXPECT_EQ(events.toStdString(), "");
                continue;
            }
            EXPECT_TRUE(events.contains(QString::fromUtf8(row.says))) << events.toStdString();
            // Narrower than the first test: severity is checked for dorokan.events alone, and
            // other categories may log as they like.
            for (const Logged& l : log.lines()) {
                if (l.category == QLatin1String("dorokan.events")) {
                    EXPECT_EQ(l.type, QtDebugMsg) << l.text.toStdString();
                }
            }
        }
    }
}

} // namespace
} // namespace dorokan::test

// The debug log says why a script, a picture or the music did not come, and faults are never silent.
#include "core/handler.h"
#include "tests/support/game_folder.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

namespace dorokan::test {
namespace {

struct Logged {
    QtMsgType type;
    QString category;
    QString text;
};

// Collects what the game logs while it lives, with the game's debug categories switched on.
class LogCapture {
public:
    LogCapture()
    {
        s_lines = &m_lines;
        QLoggingCategory::setFilterRules(QStringLiteral("dorokan.*.debug=true"));
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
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
    const std::vector<Logged>& lines() const { return m_lines; }

private:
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
        game.file(QStringLiteral("bgm.wav"), "RIFF but nothing more");
        LogCapture log;
        Replay r(game.path());
        r.start();
        EXPECT_TRUE(log.of(row.category).contains(QString::fromUtf8(row.mustContain)))
            << log.of(row.category).toStdString();
        for (const Logged& l : log.lines())
            EXPECT_EQ(l.type, QtDebugMsg) << l.text.toStdString();
    }
}

TEST(Logging, OnlyTheGamesOwnErrorEndsAHandlerQuietly)
{
    struct Row {
        const char* what;
        void (*body)();
        bool logged;
    } rows[] = {
        {"the game's run-time error", [] { throw RuntimeError("overflow"); }, false},
        {"a bad variant access", [] { (void)std::get<int>(std::variant<int, double>(1.0)); }, true},
        {"an index out of range", [] { throw std::out_of_range("index 3"); }, true},
        {"no error", [] {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture log;
        EXPECT_NO_THROW(runHandler("test", row.body));
        const QString faults = log.of("dorokan.events");
        EXPECT_EQ(!faults.isEmpty(), row.logged) << faults.toStdString();
        for (const Logged& l : log.lines())
            EXPECT_EQ(l.type, QtCriticalMsg);
    }
}

} // namespace
} // namespace dorokan::test

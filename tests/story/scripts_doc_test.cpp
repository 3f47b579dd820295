// Every example of the script format reference, played through the replay tool: the page and the
// game must agree, so the reference fails this test as soon as either changes.
#include "tests/support/game_folder.h"
#include "toolkit/qt_services.h"
#include "tools/check/checker.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace dorokan::test {
namespace {

struct Example {
    int line = 0; // where its "plays" block begins in the page
    std::vector<std::pair<QString, QString>> scripts;
    QStringList plays;
};

// The examples in order: the "script NAME" blocks since the last "plays" block, then that block.
std::vector<Example> examplesOf(const QString& page)
{
    std::vector<Example> examples;
    Example current;
    const QStringList lines = page.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString fence = lines[i];
        if (!fence.startsWith(QLatin1String("```script ")) && fence != QLatin1String("```plays"))
            continue;
        QStringList body;
        const int start = i + 1;
        for (++i; i < lines.size() && lines[i] != QLatin1String("```"); ++i)
            body << lines[i];
        if (fence == QLatin1String("```plays")) {
            current.line = start;
            current.plays = body;
            examples.push_back(std::move(current));
            current = Example();
        } else {
            current.scripts.emplace_back(fence.mid(10), body.join(QLatin1Char('\n')));
        }
    }
    EXPECT_TRUE(current.scripts.empty()) << "scripts after the last \"plays\" block";
    return examples;
}

struct Shown {
    QString text;
    QStringList tags;
};

// "wait 100 → 一 / 二▼ [picture cell]": the event, then the area's lines after the blank first
// line, then the tags.
std::pair<QString, Shown> parseRow(const QString& row)
{
    const qsizetype arrow = row.indexOf(QStringLiteral(" → "));
    EXPECT_GT(arrow, 0) << row.toStdString();
    const QString event = row.left(arrow).trimmed();
    QString rest = row.mid(arrow + 3).trimmed();
    Shown shown;
    static const QRegularExpression tag(QStringLiteral("\\s*\\[([^\\]]*)\\]$"));
    for (auto m = tag.match(rest); m.hasMatch(); m = tag.match(rest)) {
        shown.tags.prepend(m.captured(1));
        rest.chop(m.capturedLength());
    }
    if (rest != QLatin1String("(empty)"))
        shown.text = QStringLiteral("\r\n") + rest.split(QStringLiteral(" / ")).join(QStringLiteral("\r\n"));
    return {event, shown};
}

// A message tag is the box's text word for word, GAME standing for the game folder's full path.
void expectState(const QJsonObject& state, const Shown& want, const QString& gameFolder)
{
    EXPECT_EQ(state[QStringLiteral("text")].toString().toStdString(), want.text.toStdString());
    EXPECT_EQ(state[QStringLiteral("panel")].toBool(), want.tags.contains(QStringLiteral("mini-game")));
    EXPECT_EQ(state[QStringLiteral("skip")].toBool(), want.tags.contains(QStringLiteral("skip")));
    QStringList messages;
    for (const QJsonValue& m : state[QStringLiteral("messages")].toArray())
        messages << m.toString();
    QStringList wantedMessages;
    for (const QString& tag : want.tags) {
        const QString picture = state[QStringLiteral("picture")].toString();
        if (tag == QLatin1String("no picture")) {
            EXPECT_EQ(picture.toStdString(), "");
        } else if (tag.startsWith(QLatin1String("picture "))) {
            EXPECT_EQ(picture.toStdString(), tag.mid(8).toStdString());
        } else if (tag.startsWith(QLatin1String("message "))) {
            QString text = tag.mid(8);
            if (text.startsWith(QLatin1String("GAME/")))
                text.replace(0, 4, gameFolder);
            wantedMessages << text;
        } else {
            EXPECT_TRUE(tag == QLatin1String("mini-game") || tag == QLatin1String("skip")) << tag.toStdString();
        }
    }
    EXPECT_EQ(messages.join(QLatin1Char('|')).toStdString(), wantedMessages.join(QLatin1Char('|')).toStdString());
}

TEST(ScriptsReference, EveryExamplePlaysAsThePageSays)
{
    QFile file(QStringLiteral(DOROKAN_SCRIPTS_DOC));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << DOROKAN_SCRIPTS_DOC;
    const std::vector<Example> examples = examplesOf(QString::fromUtf8(file.readAll()));
    // Every line kind, the page rule's cases and skip mode: a page that loses its examples fails.
    ASSERT_GE(examples.size(), 14u);

    for (const Example& example : examples) {
        SCOPED_TRACE("docs/scripts.md, the example played at line " + std::to_string(example.line));
        ASSERT_FALSE(example.scripts.empty());
        ASSERT_FALSE(example.plays.isEmpty());
        GameFolder game;
        for (const auto& [name, text] : example.scripts)
            game.script(name, text);
        std::vector<std::pair<QString, Shown>> rows;
        for (const QString& row : example.plays) {
            rows.push_back(parseRow(row));
            for (const QString& tag : rows.back().second.tags) {
                if (tag.startsWith(QLatin1String("picture ")))
                    game.picture(tag.mid(8), solid(Qt::darkGray));
            }
        }
        ASSERT_EQ(rows.front().first.toStdString(), "start");
        Replay replay(game.path());
        for (const auto& [event, shown] : rows) {
            SCOPED_TRACE(event.toStdString());
            expectState(event == QLatin1String("start") ? replay.start() : replay.apply(event), shown, game.path());
        }
    }
}

// The story to start from holds every script the page says a story needs, and the checker finds
// nothing in it at all, not even a note.
TEST(ScriptsReference, TheStoryToStartFromHasEveryNeededScriptAndPassesTheStrictCheck)
{
    QFile file(QStringLiteral(DOROKAN_SCRIPTS_DOC));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << DOROKAN_SCRIPTS_DOC;
    const QString page = QString::fromUtf8(file.readAll());
    static const QRegularExpression sentence(QStringLiteral("That is (\\d+) scripts: ([^.]*)\\."));
    const auto listed = sentence.match(page);
    ASSERT_TRUE(listed.hasMatch()) << "the page no longer lists the scripts every story needs";
    static const QRegularExpression name(QStringLiteral("`([^`]+)`"));
    QStringList names;
    for (auto it = name.globalMatch(listed.captured(2)); it.hasNext();)
        names << it.next().captured(1);
    EXPECT_EQ(names.size(), listed.captured(1).toInt());
    // The game's own list, as the checker names a missing one.
    const QStringList game = {QStringLiteral("opn"),  QStringLiteral("0"),    QStringLiteral("1"),
                              QStringLiteral("2"),    QStringLiteral("3"),    QStringLiteral("4"),
                              QStringLiteral("5"),    QStringLiteral("6"),    QStringLiteral("7"),
                              QStringLiteral("8"),    QStringLiteral("9"),    QStringLiteral("badend"),
                              QStringLiteral("end0"), QStringLiteral("end1"), QStringLiteral("end2")};
    EXPECT_EQ(names, game);

    const QString story = QStringLiteral(DOROKAN_EXAMPLE_STORY);
    for (const QString& script : names) {
        SCOPED_TRACE(script.toStdString());
        EXPECT_TRUE(QFileInfo(story + QStringLiteral("/txt/") + script + QStringLiteral(".dat")).isFile());
    }
    useJapaneseFont();
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    EXPECT_EQ(runChecker({QStringLiteral("--strict"), story}, QString(), outStream, errStream), 0);
    outStream.flush();
    EXPECT_EQ(out.toStdString(), "0 errors, 0 warnings\n");
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
}

} // namespace
} // namespace dorokan::test

// The replay tool's events as its help shows them: each form it shows is one the tool takes.
#include "tests/support/game_folder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace dorokan::test {
namespace {

struct HelpLine {
    QString name;
    QStringList form;
};

// The events of the help, one a line between "Events" and the blank line after them: the name,
// then the form of the arguments, up to the column where the help's words begin.
std::vector<HelpLine> helpLines(const QString& help)
{
    std::vector<HelpLine> lines;
    bool inEvents = false;
    for (const QString& line : help.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Events"))) {
            inEvents = true;
            continue;
        }
        if (!inEvents)
            continue;
        if (line.isEmpty())
            break;
        QStringList words = line.left(21).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        lines.push_back({words.takeFirst(), words});
    }
    return lines;
}

// Arguments for a form: each placeholder made a value it takes, each choice of words one by one.
std::vector<QString> instances(const QStringList& form, const QString& path)
{
    std::vector<QString> all{QString()};
    for (const QString& word : form) {
        QStringList choices;
        if (word == QLatin1String("MS") || word == QLatin1String("N"))
            choices = {QStringLiteral("1")};
        else if (word == QLatin1String("NAME"))
            choices = {QStringLiteral("Return")};
        else if (word == QLatin1String("R..."))
            choices = {QStringLiteral("0.5"), QStringLiteral("0.5 0.25 0")};
        else if (word == QLatin1String("W"))
            choices = {QStringLiteral("9000")};
        else if (word == QLatin1String("H"))
            choices = {QStringLiteral("4500")};
        else if (word == QLatin1String("PATH"))
            choices = {path};
        else
            choices = word.split(QLatin1Char('|'));
        std::vector<QString> next;
        for (const QString& before : all)
            for (const QString& choice : choices)
                next.push_back(before + QLatin1Char(' ') + choice);
        all = next;
    }
    return all;
}

ReplayOptions optionsFor(const QString& folder)
{
    ReplayOptions options;
    options.gameFolder = folder;
    return options;
}

TEST(ReplayEvents, EveryFormTheHelpShowsIsTakenAndAWordMoreOrLessIsRefused)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("一\n二"));
    QTemporaryDir out;
    const QString help = ReplaySession::grammar();
    const std::vector<HelpLine> lines = helpLines(help);
    ASSERT_GE(lines.size(), 17u);
    for (const HelpLine& line : lines) {
        for (const QString& args : instances(line.form, out.filePath(QStringLiteral("shot.png")))) {
            const QString event = line.name + args;
            SCOPED_TRACE(event.toStdString());
            ReplaySession session(optionsFor(game.path()));
            session.start();
            const auto taken = session.apply(event);
            EXPECT_TRUE(taken.ok()) << (taken.ok() ? "" : taken.error().toStdString());
        }
        // A word more is refused unless the form ends in a list; a word less, unless another line
        // of the same name shows the shorter form.
        const QString first = line.name + instances(line.form, QStringLiteral("shot.png"))[0];
        const bool list =
            !line.form.isEmpty()
            && (line.form.back().endsWith(QLatin1String("...")) || line.form.back() == QLatin1String("PATH"));
        const bool shorterShown = std::any_of(lines.begin(), lines.end(), [&](const HelpLine& other) {
            return other.name == line.name && other.form.size() < line.form.size();
        });
        std::vector<QString> refused;
        if (!list)
            refused.push_back(first + QStringLiteral(" extra"));
        if (!line.form.isEmpty() && !shorterShown)
            refused.push_back(first.left(first.lastIndexOf(QLatin1Char(' '))));
        for (const QString& event : refused) {
            SCOPED_TRACE(event.toStdString());
            ReplaySession session(optionsFor(game.path()));
            session.start();
            EXPECT_FALSE(session.apply(event).ok());
        }
    }
    // Every key name the help lists is one the key event takes.
    const qsizetype at = help.indexOf(QStringLiteral("Key names: "));
    ASSERT_GE(at, 0);
    const QStringList keys = help.mid(at + 11).trimmed().split(QStringLiteral(", "));
    ASSERT_GE(keys.size(), 16);
    ReplaySession session(optionsFor(game.path()));
    session.start();
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(session.apply(QStringLiteral("keydown ") + key).ok());
        EXPECT_TRUE(session.apply(QStringLiteral("keyup ") + key).ok());
    }
    EXPECT_FALSE(session.apply(QStringLiteral("key Shift")).ok());
}

} // namespace
} // namespace dorokan::test

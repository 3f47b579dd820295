// The bundled story played through in the replay tool: every outcome, every picture, no message.
#include "core/files.h"
#include "picture/loader.h"
#include "tests/support/game_folder.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace dorokan::test {
namespace {

QString gameDir()
{
    return qEnvironmentVariable("DOROKAN_GAME_DIR");
}

// Plays the bundled story the way a player aiming for one outcome would.
class Player {
public:
    Player() : m_replay(gameDir()) { take(m_replay.start()); }

    const QJsonObject& state() const { return m_state; }
    QString open() const { return m_state[QStringLiteral("open")].toString(); }
    bool panel() const { return m_state[QStringLiteral("panel")].toBool(); }
    int find() const { return m_state[QStringLiteral("find")].toInt(); }
    int gauge(int i) const { return m_state[QStringLiteral("gauges")].toArray()[i].toInt(); }
    const QStringList& opened() const { return m_opened; }
    const QStringList& messages() const { return m_messages; }
    bool helped() const { return m_helped; }
    // The picture beside the opening's first page, each time a new game opened it.
    const QStringList& openingPictures() const { return m_openingPictures; }

    // Skips through the story until the mini-game's panel shows.
    void readToMiniGame()
    {
        for (int i = 0; i < 200 && !panel(); ++i) {
            apply(QStringLiteral("rclick"));
            apply(QStringLiteral("wait 1000"));
        }
        ASSERT_TRUE(panel()) << "the story never handed over to the mini-game";
    }
    // Skips on for a second.
    void skipOn()
    {
        apply(QStringLiteral("rclick"));
        apply(QStringLiteral("wait 1000"));
    }
    // One guard tick that adds no fatigue.
    void restfulTick()
    {
        apply(QStringLiteral("random 0 0"));
        apply(QStringLiteral("wait 300"));
    }
    // Lets the guard find the hole until the count reaches n, reading every scene it opens.
    void findUntil(int n)
    {
        for (int i = 0; i < 40 * 40 && find() < n; ++i) {
            if (!panel())
                readToMiniGame();
            restfulTick();
        }
        ASSERT_EQ(find(), n);
        if (!panel())
            readToMiniGame();
    }
    // Digs with the given draws until a script other than the mini-game's opens.
    void digUntilAScriptOpens(double fatigueDraw, double holeDraw)
    {
        for (int i = 0; i < 200 && panel(); ++i) {
            apply(QStringLiteral("random %1 %2").arg(fatigueDraw).arg(holeDraw));
            apply(QStringLiteral("button 1"));
        }
        ASSERT_FALSE(panel()) << "digging opened nothing";
    }

private:
    void apply(const QString& event) { take(m_replay.apply(event)); }
    void take(const QJsonObject& s)
    {
        const QString before = open();
        m_state = s;
        if (!open().isEmpty() && open() != before) {
            m_opened.append(open());
            if (open() == QStringLiteral("txt/opn.dat"))
                m_openingPictures.append(s[QStringLiteral("picture")].toString());
        }
        for (const auto& m : s[QStringLiteral("messages")].toArray())
            m_messages.append(m.toString());
        m_helped = m_helped || s[QStringLiteral("text")].toString() == QStringLiteral("ぬべろ・協力");
    }

    Replay m_replay;
    QJsonObject m_state;
    QStringList m_opened;
    QStringList m_messages;
    QStringList m_openingPictures;
    bool m_helped = false;
};

TEST(BundledStory, ReachesEveryOutcome)
{
    ASSERT_FALSE(gameDir().isEmpty());
    struct Row {
        const char* outcome;
        int finds;          // visits that find the hole first
        double fatigueDraw; // the digs' draws
        double holeDraw;
    } rows[] = {
        {"txt/badend.dat", 0, 0.99, 0.0},
        {"txt/end0.dat", 0, 0.0, 0.99},
        {"txt/end2.dat", 9, 0.0, 0.99},
        {"txt/end1.dat", 18, 0.0, 0.99},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.outcome);
        Player p;
        EXPECT_EQ(p.open(), QStringLiteral("txt/opn.dat"));
        p.readToMiniGame();
        p.findUntil(row.finds);
        p.digUntilAScriptOpens(row.fatigueDraw, row.holeDraw);
        EXPECT_EQ(p.open(), QString::fromUtf8(row.outcome));

        // Each ending's last line starts a new game with the opening script.
        for (int i = 0; i < 200 && p.openingPictures().size() < 2; ++i)
            p.skipOn();
        EXPECT_EQ(p.find(), 0);
        EXPECT_TRUE(p.opened().contains(QStringLiteral("txt/opn.dat")));
        // The first start and the new game after the ending show the opening's own picture
        // beside its first page, not what the ending left there.
        EXPECT_EQ(p.openingPictures(), QStringList({QStringLiteral("prison"), QStringLiteral("prison")}));
        EXPECT_TRUE(p.messages().isEmpty()) << p.messages().join(QLatin1Char('\n')).toStdString();

        // The guard's scenes play in turn, one for every find, and help comes from the tenth.
        QStringList scenes;
        for (const QString& s : p.opened())
            if (s.size() == 9 && s[4].isDigit())
                scenes.append(s);
        QStringList expected;
        for (int i = 0; i < std::min(row.finds, 10); ++i)
            expected.append(QStringLiteral("txt/%1.dat").arg(i));
        EXPECT_EQ(scenes, expected);
        EXPECT_EQ(p.helped(), row.finds > 10);
    }
}

TEST(BundledStory, EveryPictureLoads)
{
    const QDir img(gameDir() + QStringLiteral("/img"));
    const QStringList pictures = img.entryList({QStringLiteral("*.jpg")}, QDir::Files);
    EXPECT_GE(pictures.size(), 8);
    for (const QString& name : pictures) {
        SCOPED_TRACE(name.toStdString());
        // Opened as the game opens a picture: inside the game folder's img/, within the size limit.
        FolderFile file = FolderFile::open(img.filePath(name), gameDir(), img.path(), kMaxStoryFileBytes);
        ASSERT_TRUE(file.ok()) << file.why().toStdString();
        const auto picture = loadPictureFile(file.fd(), QSize());
        ASSERT_TRUE(picture.ok()) << picture.error().toStdString();
        EXPECT_EQ(picture->width(), picture->height()) << "pictures of the story are square";
    }
}

} // namespace
} // namespace dorokan::test

// The reader, the gauges and the picture display on their own ties: every call they make on the
// rest of the game recorded, time on the virtual clock, randomness a given list.
#include "core/clock.h"
#include "core/runtime_error.h"
#include "core/services.h"
#include "core/timer.h"
#include "game/gauges.h"
#include "picture/picshow.h"
#include "story/reader.h"
#include "tests/kit/cp932.h"
#include "tools/replay/scripted_random.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorokan::test {
namespace {

const QString kMark = QStringLiteral("\u25BC");

// A game folder of its own: scripts in code page 932 under txt/, pictures under img/.
class Folder {
public:
    Folder()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("txt"));
        QDir(m_dir.path()).mkpath(QStringLiteral("img"));
    }
    QString app() const { return m_dir.path() + QLatin1Char('/'); }
    QString txt() const { return app() + QStringLiteral("txt/"); }
    QString img() const { return app() + QStringLiteral("img/"); }
    void script(const QString& name, const QString& text) const
    {
        QFile f(txt() + name + QStringLiteral(".dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const std::string bytes = toCp932(text);
        f.write(bytes.data(), qint64(bytes.size()));
    }
    // Written as PNG, which the display takes under a .jpg name too, so that no image plugin is needed.
    void picture(const QString& name, QSize size, Qt::GlobalColor colour) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(img() + name + QStringLiteral(".jpg"), "PNG"));
    }

private:
    QTemporaryDir m_dir;
};

class RecordingBox : public MessageBox {
public:
    void show(const QString& text) override { shown.push_back(text); }
    std::vector<QString> shown;
};

// The reader with its two timers on a virtual clock and every tie recorded.
class ReaderOnTies : public testing::Test {
protected:
    ReaderOnTies()
    {
        TimSay.onTimer = [this] { reader.TimSay_Timer(); };
        reader.setFolders(folder.app(), folder.txt());
    }

    ReaderTies ties()
    {
        ReaderTies t;
        t.text = [this] { return text; };
        t.setText = [this](const QString& s) { text = s; };
        t.panelShown = [this] { return panel; };
        t.showPanel = [this](bool on) { panel = on; };
        t.showPicture = [this](const QString& name) { calls.push_back(QStringLiteral("picture ") + name); };
        t.blankPicture = [this] { calls.push_back(QStringLiteral("blank")); };
        t.newGame = [this] { calls.push_back(QStringLiteral("new game")); };
        t.pageCompleted = [this] { calls.push_back(QStringLiteral("page: ") + text); };
        return t;
    }

    Folder folder;
    VirtualClock clock;
    bool ended = false;
    Timer TimSay{clock, ended, false, 100};
    Timer Tim{clock, ended, false, 300};
    RecordingBox box;
    QString text;
    bool panel = false;
    std::vector<QString> calls;
    Reader reader{TimSay, Tim, box, ties()};
};

TEST_F(ReaderOnTies, PacesAPageOnTheClockWaitsAtItsMarkAndEndsInTheMiniGame)
{
    folder.script(QStringLiteral("opn"), QStringLiteral("-cell\n一\n二\n\n-\n三\ntugi\n"));
    reader.SayOpen(QStringLiteral("opn"));
    EXPECT_EQ(text, QStringLiteral("\r\n一"));
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("picture cell")});
    EXPECT_TRUE(TimSay.enabled());
    EXPECT_EQ(reader.state().openScript, QStringLiteral("txt/opn.dat"));

    clock.advance(99);
    EXPECT_EQ(text, QStringLiteral("\r\n一"));
    clock.advance(1);
    EXPECT_EQ(text, QStringLiteral("\r\n一\r\n二") + kMark);
    // The page waits for the player however long the clock runs.
    EXPECT_FALSE(TimSay.enabled());
    clock.advance(60'000);
    EXPECT_EQ(text, QStringLiteral("\r\n一\r\n二") + kMark);
    EXPECT_TRUE(reader.waitsAtMark());

    // A click begins a fresh page: the empty line clears, the lone "-" blanks the picture.
    reader.Lbl_Click();
    EXPECT_EQ(text, QStringLiteral("\r\n三") + kMark);
    clock.advance(1000);
    EXPECT_EQ(text, QStringLiteral("\r\n三") + kMark);
    EXPECT_FALSE(Tim.enabled());

    reader.Lbl_Click();
    EXPECT_TRUE(panel);
    EXPECT_TRUE(Tim.enabled());
    EXPECT_EQ(text, QString());
    EXPECT_EQ(reader.state().openScript, QString());
    // While the panel is shown the label's clicks belong to the mini-game.
    reader.Lbl_Click();
    EXPECT_EQ(text, QString());
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("picture cell"), QStringLiteral("page: \r\n一\r\n二") + kMark,
                                           QStringLiteral("blank"), QStringLiteral("page: \r\n三") + kMark}));
}

TEST_F(ReaderOnTies, TheRightButtonSkipsPastEveryMarkAndTheLeftStopsAgain)
{
    folder.script(QStringLiteral("opn"), QStringLiteral("a\n\nb\n\nc\n\nd\n>ive 3\n"));
    folder.script(QStringLiteral("3"), QStringLiteral("e\n>end\n"));
    reader.SayOpen(QStringLiteral("opn"));
    reader.Lbl_MouseDown(2);
    EXPECT_EQ(TimSay.interval(), 1);
    clock.advance(2);
    EXPECT_EQ(text, QStringLiteral("\r\nc") + kMark);
    reader.Lbl_MouseDown(1);
    EXPECT_EQ(TimSay.interval(), 100);
    clock.advance(1000);
    EXPECT_EQ(text, QStringLiteral("\r\nc") + kMark);

    // Skipping runs on through ">ive", which opens the named script at its first line.
    reader.Lbl_MouseDown(2);
    reader.Lbl_Click();
    EXPECT_EQ(text, QStringLiteral("\r\nd") + kMark);
    clock.advance(1);
    EXPECT_EQ(reader.state().openScript, QStringLiteral("txt/3.dat"));
    EXPECT_EQ(text, QStringLiteral("\r\ne") + kMark);
    // Opening a script stops skipping: the reader waits at e's mark.
    clock.advance(1000);
    EXPECT_EQ(text, QStringLiteral("\r\ne") + kMark);
    reader.Lbl_Click();
    EXPECT_EQ(calls.back(), QStringLiteral("new game"));
}

TEST_F(ReaderOnTies, AScriptThatCannotBeOpenedIsNamedInTheBox)
{
    folder.script(QStringLiteral("a"), QStringLiteral(">ive b\n"));
    folder.script(QStringLiteral("b"), QStringLiteral(">ive a\n"));
    QDir(folder.app()).mkpath(QStringLiteral("txt/dir.dat"));
    QFile outside(folder.app() + QStringLiteral("outside.dat"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("text\n");
    outside.close();
    struct Row {
        const char* name;
        const char* box;
    } rows[] = {
        {"missing", "missing.dat not found"},
        {"../outside", "../outside.dat not found"}, // reaches outside the script folder
        {"dir", "dir.dat not found"},               // a folder, not a file
        {"a", "a.dat loops: its scripts open one another without showing a line"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.shown.clear();
        text = QStringLiteral("before");
        reader.SayOpen(QString::fromUtf8(row.name));
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0], folder.txt() + QString::fromUtf8(row.box));
        EXPECT_EQ(text, QString());
        EXPECT_EQ(reader.state().openScript, QString());
        // Nothing is left to read: a tick finds nothing and nothing more is shown.
        TimSay.setEnabled(true);
        clock.advance(1000);
        EXPECT_EQ(text, QString());
        EXPECT_EQ(box.shown.size(), 1u);
    }
}

// The gauges with a given list of draws and every tie recorded.
class GaugesOnTies : public testing::Test {
protected:
    GaugesTies ties()
    {
        GaugesTies t;
        t.sayOpen = [this](const ScriptName& name) {
            opened.push_back(std::holds_alternative<int>(name) ? QString::number(std::get<int>(name))
                                                               : std::get<QString>(name));
        };
        t.setText = [this](const QString& s) { text = s; };
        t.setCaption = [this](const QString& s) { caption = s; };
        t.setBarWidth = [this](int i, double width) { bars[std::size_t(i)] = width; };
        t.digEnabled = [this] { return dig; };
        t.setDigEnabled = [this](bool on) { dig = on; };
        return t;
    }

    ScriptedRandom random{true};
    std::vector<QString> opened;
    QString text;
    QString caption;
    std::array<double, 3> bars{-1, -1, -1};
    bool dig = true;
    Gauges gauges{random, ties()};
};

TEST_F(GaugesOnTies, TheHoleEndsByTheFindCountAndEachVisitOpensTheNextScript)
{
    struct Row {
        int visits;
        const char* ending;
    } rows[] = {{0, "end0"}, {8, "end0"}, {9, "end2"}, {17, "end2"}, {18, "end1"}, {25, "end1"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.visits);
        opened.clear();
        caption.clear();
        gauges.reset();
        EXPECT_EQ(bars, (std::array<double, 3>{0, 0, 0}));
        std::vector<QString> expected;
        for (int v = 0; v < row.visits; ++v) {
            // Past the tenth visit the guard helps instead, lowering the fatigue by a draw.
            random.give({0.5});
            gauges.GaugeAdd(2, 100);
            if (v <= 9)
                expected.push_back(QString::number(v));
        }
        EXPECT_EQ(caption, row.visits ? QString::number(std::min(row.visits, 19)) : QString());
        EXPECT_EQ(text, row.visits > 10 ? QStringLiteral("ぬべろ・協力") : QString());
        EXPECT_EQ(bars[2], 0);
        gauges.GaugeAdd(1, 99);
        EXPECT_EQ(bars[1], 99);
        gauges.GaugeAdd(1, 1);
        expected.push_back(QString::fromUtf8(row.ending));
        EXPECT_EQ(opened, expected);
        // The hole's outcome leaves the bar where it was.
        EXPECT_EQ(bars[1], 99);
        text.clear();
    }
}

// No draw of the game comes near the ends of 16 bits, so the gauges are put there by GaugeAdd
// itself; a sum outside them throws before anything is stored, drawn or opened.
TEST_F(GaugesOnTies, GaugeAddOutsideSixteenBitsOrTheThreeGaugesThrowsAndStoresNothing)
{
    struct Row {
        const char* what;
        int index;
        int start;
        int amount;
        bool throws;
        int stored;
    };
    const Row rows[] = {
        {"a sum above 32767", 1, 32760, 8, true, 32760},
        {"a sum below -32768", 2, 0, -32769, true, 0},
        {"a sum of 32767 is stored", 1, 32760, 7, false, 32767},
        {"a sum of -32768 is stored, then raised to 0", 0, 0, -32768, false, 0},
        {"index 3", 3, 0, 1, true, 0},
        {"index -1", -1, 0, 1, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        gauges.reset();
        gauges.GaugeAdd(0, 5);
        gauges.GaugeAdd(1, 6);
        gauges.GaugeAdd(2, 7);
        const bool valid = row.index >= 0 && row.index <= 2;
        if (valid)
            gauges.GaugeAdd(row.index, row.start - gauges.gauge(row.index));
        const auto before = gauges.state().Gauge;
        const std::array<double, 3> barsBefore = bars;
        opened.clear();
        caption.clear();
        if (!row.throws) {
            EXPECT_NO_THROW(gauges.GaugeAdd(row.index, row.amount));
            EXPECT_EQ(gauges.gauge(row.index), row.stored);
            continue;
        }
        EXPECT_THROW(gauges.GaugeAdd(row.index, row.amount), RuntimeError);
        EXPECT_EQ(gauges.state().Gauge, before);
        if (valid) {
            EXPECT_EQ(gauges.gauge(row.index), row.stored);
        }
        EXPECT_EQ(caption, QString());
        EXPECT_EQ(bars, barsBefore);
        EXPECT_TRUE(opened.empty());
    }
}

TEST_F(GaugesOnTies, AVisitWithTheHoleHiddenOpensNothingAndCountsNothing)
{
    gauges.ComStr_Click(2);
    EXPECT_FALSE(dig);
    gauges.GaugeAdd(1, 50);
    gauges.GaugeAdd(2, 100);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(gauges.state().FindCnt, 0);
    // The visit still fills the hole back in and the guard goes away.
    EXPECT_EQ(gauges.gauge(1), 0);
    EXPECT_EQ(gauges.gauge(2), 0);
}

TEST_F(GaugesOnTies, TheGuardsTickOnTheClockTiresAndBringsHimNearerUntilTheBadEnd)
{
    VirtualClock clock;
    bool ended = false;
    Timer Tim(clock, ended, true, 300);
    Tim.onTimer = [this] { gauges.Tim_Timer(); };
    // Fatigue draws of Int(r * 5): 2, 4, 0.
    random.give({0.5, 0.9, 0.1});
    clock.advance(899);
    EXPECT_EQ(gauges.state().Gauge, (std::array<std::int16_t, 3>{6, 0, 6}));
    clock.advance(1);
    EXPECT_EQ(gauges.state().Gauge, (std::array<std::int16_t, 3>{6, 0, 9}));
    EXPECT_EQ(bars[0], 6);
    EXPECT_EQ(bars[2], 9);
    // Digging tires by Int(r * 10) and digs by Int(r * 3); a full fatigue opens the bad end.
    random.give({0.99, 0.99});
    gauges.ComStr_Click(1);
    EXPECT_EQ(gauges.state().Gauge, (std::array<std::int16_t, 3>{15, 2, 9}));
    gauges.GaugeAdd(0, 85);
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("badend")});
    // Resting lowers it by Int(r * 100), never below 0.
    random.give({0.999});
    gauges.ComStr_Click(0);
    EXPECT_EQ(gauges.gauge(0), 1);
    random.give({0.5});
    gauges.ComStr_Click(0);
    EXPECT_EQ(gauges.gauge(0), 0);
    EXPECT_THROW(gauges.GaugeAdd(3, 1), RuntimeError);
}

// The picture display on a recording area of 200 x 100 pixels.
class PictureOnTies : public testing::Test {
protected:
    PictureOnTies() { display.setFolders(folder.app(), folder.img()); }

    PictureTies ties()
    {
        PictureTies t;
        t.erase = [this] { calls.push_back(QStringLiteral("erase")); };
        t.areaSize = [] { return QSize(200, 100); };
        t.paint = [this](const QImage& image, QRect target) {
            calls.push_back(QStringLiteral("paint %1x%2 %3 over %4,%5 %6x%7")
                                .arg(image.width())
                                .arg(image.height())
                                .arg(image.pixelColor(0, 0).name())
                                .arg(target.x())
                                .arg(target.y())
                                .arg(target.width())
                                .arg(target.height()));
        };
        return t;
    }

    Folder folder;
    ScreenInfo screen;
    std::vector<QString> calls;
    PictureDisplay display{screen, ties()};
};

TEST_F(PictureOnTies, PaintsStretchedRepaintsTheHolderAndKeepsItThroughAFailedLoad)
{
    folder.picture(QStringLiteral("cell"), QSize(40, 30), Qt::red);
    display.PicShow(QStringLiteral("cell"));
    EXPECT_EQ(calls,
              (std::vector<QString>{QStringLiteral("erase"), QStringLiteral("paint 40x30 #ff0000 over 0,0 200x100")}));
    EXPECT_EQ(display.state().painted, QStringLiteral("cell"));

    calls.clear();
    display.blank();
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("erase")});
    EXPECT_EQ(display.state().painted, QString());
    EXPECT_EQ(display.state().E.name, QStringLiteral("cell"));

    // No name: the held picture again, not read from its file a second time.
    QFile::remove(folder.img() + QStringLiteral("cell.jpg"));
    calls.clear();
    display.PicShow(QString());
    EXPECT_EQ(calls,
              (std::vector<QString>{QStringLiteral("erase"), QStringLiteral("paint 40x30 #ff0000 over 0,0 200x100")}));

    for (const char* name : {"missing", "../outside", "cell"}) {
        SCOPED_TRACE(name);
        calls.clear();
        EXPECT_THROW(display.PicShow(QString::fromUtf8(name)), RuntimeError);
        EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("erase")});
        EXPECT_EQ(display.state().painted, QString());
        EXPECT_EQ(display.state().E.name, QStringLiteral("cell"));
    }
}

} // namespace
} // namespace dorokan::test

// The story checker's page fit against the real window: the frame each window manager draws is
// no larger than the one the checker measures in, a page it passes shows whole, and one it warns
// of loses its last line.
#include <QImage>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

// After Qt and GoogleTest: Xlib's macros (None, Bool) would clash with their names.
#include "app/x11_property.h"
#include "tests/window/window_fixture.h"
#include "tools/check/page_fit.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace dorokan::test {
namespace {

using dorokan::x11::longProperty;

// The story checker's page fit against the real window on the smallest common screen: the frame
// the window manager draws is no larger than the one the checker measures in, a page the checker
// passes shows whole, and one it warns about loses its last line.
class PageWindow : public RealWindow {
protected:
    // What the checker says of the opening script's pages: the first line of each page it warns
    // about, and its words.
    std::vector<std::pair<int, std::string>> checkerWarnings()
    {
        std::vector<std::pair<int, std::string>> found;
        const std::string command = std::string(DOROKAN_CHECKER) + " '" + m_folder.string() + "'";
        FILE* out = popen(command.c_str(), "r");
        if (!out)
            return found;
        char line[4096];
        const std::string prefix = "txt/opn.dat:";
        while (std::fgets(line, sizeof line, out)) {
            const std::string text(line);
            if (text.rfind(prefix, 0) == 0 && text.find("warning: the page from here") != std::string::npos)
                found.emplace_back(std::stoi(text.substr(prefix.size())), text);
        }
        pclose(out);
        return found;
    }

    // The message area of the client area, as the layout places it: 4.1 to 8.1 units across, 2.1
    // to 4.1 down.
    static QRect messageArea(QSize client)
    {
        const int left = int(std::lround(client.width() * 4.1 / 8.2));
        const int top = int(std::lround(client.height() * 2.1 / 4.2));
        return QRect(QPoint(left, top), QPoint(int(std::lround(client.width() * 8.1 / 8.2)) - 1,
                                               int(std::lround(client.height() * 4.1 / 4.2)) - 1));
    }

public:
    // The rows of the message area that hold text, as bands of rows: one a line of text.
    struct Bands {
        std::vector<std::pair<int, int>> rows; // first and last row of each, from the area's top
        int areaHeight = 0;
        QImage shot; // the area
    };

protected:
    static Bands bandsOf(const QImage& shot, QRect area)
    {
        Bands b;
        b.areaHeight = area.height();
        b.shot = shot.copy(area);
        bool inBand = false;
        for (int y = 0; y < area.height(); ++y) {
            bool text = false;
            for (int x = area.left(); x <= area.right() && !text; ++x)
                text = qRed(shot.pixel(x, area.top() + y)) < 180;
            if (text && !inBand)
                b.rows.push_back({y, y});
            if (text)
                b.rows.back().second = y;
            inBand = text;
        }
        return b;
    }

    // The message area once its text has stopped changing for half a second: a line comes every
    // 100 ms while a page is read.
    Bands settledText(const Bands* unlike)
    {
        Bands now;
        QImage before;
        auto since = std::chrono::steady_clock::now();
        eventually(
            [&] {
                const auto f = gameFrame();
                if (!f)
                    return false;
                const QImage shot = grab(m_x, f->client);
                const QRect area = messageArea(shot.size());
                const QImage part = shot.copy(area);
                if (part != before)
                    since = std::chrono::steady_clock::now();
                before = part;
                now = bandsOf(shot, area);
                if (now.rows.empty() || (unlike && part == unlike->shot))
                    return false;
                return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500);
            },
            kStartMs);
        return now;
    }
};

// A script line of full-width characters, 26 of which fill a line of the message area.
std::string nightLine(int characters)
{
    std::string line;
    for (int i = 0; i < characters; ++i)
        line += "\x96\xe9"; // 夜 in code page 932
    return line + "\r\n";
}

// Whether the lines of text came out whole: as many bands as lines, the last as high as the first
// and ending above the area's last rows.
bool whole(const PageWindow::Bands& b, std::size_t lines)
{
    if (b.rows.size() != lines)
        return false;
    const int height = b.rows.front().second - b.rows.front().first;
    return b.rows.back().second - b.rows.back().first == height && b.rows.back().second < b.areaHeight - 3;
}

std::string described(const PageWindow::Bands& b)
{
    std::string text =
        std::to_string(b.rows.size()) + " lines of text in an area " + std::to_string(b.areaHeight) + " rows high:";
    for (const auto& [first, last] : b.rows)
        text += " " + std::to_string(first) + "-" + std::to_string(last);
    return text;
}

TEST_P(PageWindow, APageTheCheckerPassesShowsWholeAndOneItWarnsOfIsCut)
{
    // After an empty line a page holds five script lines, below the blank first line of every page.
    // The first page: 5 x 2 lines of text, 11 lines in all; the second 4 x 2 + 3, 12 in all.
    std::string opening = "-red\r\n\r\n";
    for (int i = 0; i < 5; ++i)
        opening += nightLine(40);
    opening += "\r\n";
    for (int i = 0; i < 4; ++i)
        opening += nightLine(40);
    opening += nightLine(60);
    // The third: 4 x 2 + 1 lines of text, 10 in all.
    opening += "\r\n";
    for (int i = 0; i < 4; ++i)
        opening += nightLine(40);
    opening += nightLine(10);
    startGame(opening);
    if (IsSkipped())
        return;

    // The checker warns of the second page, whose 12 lines fit under none of the window managers,
    // and of the first, of 11, where one of them leaves too little room; the third, of 10, fits.
    const auto warned = checkerWarnings();
    const auto warning = [&](int line) {
        for (const auto& [at, text] : warned)
            if (at == line)
                return text;
        return std::string();
    };
    ASSERT_NE(warning(9), "") << "the 12-line page passes the checker";
    EXPECT_NE(warning(9).find("has 12 lines once wrapped"), std::string::npos) << warning(9);

    const auto [f, m] = settled(kStartMs);
    ASSERT_TRUE(f.has_value()) << gameReport();
    ASSERT_TRUE(m_win);
    // The frame is no larger than the one the checker measures in for this window manager.
    const auto e = longProperty(m_x, m_win, "_NET_FRAME_EXTENTS", XA_CARDINAL); // left, right, top, bottom
    ASSERT_EQ(e.size(), 4u);
    std::printf("%s frame: left %ld right %ld top %ld bottom %ld; client %dx%d\n", GetParam().wm.name, e[0], e[1], e[2],
                e[3], f->client.width(), f->client.height());
    const dorokan::PageFitFrame* assumed = nullptr;
    for (const auto& frame : dorokan::kPageFitFrames) {
        std::string name = frame.windowManager;
        for (const char* c = frame.setting; *c; ++c)
            name +=
                c == frame.setting ? std::string("_") + (*c == ' ' ? '_' : *c) : std::string(1, *c == ' ' ? '_' : *c);
        std::string row = GetParam().wm.name;
        if (row.size() > 4 && row.compare(row.size() - 4, 4, "_x11") == 0)
            row.resize(row.size() - 4);
        if (name == row)
            assumed = &frame;
    }
    ASSERT_NE(assumed, nullptr) << "the checker measures no page in " << GetParam().wm.name << "'s frame";
    EXPECT_LE(e[0], assumed->frame.left());
    EXPECT_LE(e[1], assumed->frame.right());
    EXPECT_LE(e[2], assumed->frame.top());
    EXPECT_LE(e[3], assumed->frame.bottom());

    // A page the checker passes is whole here; one it warns of, naming this frame, is not.
    const std::string here = "under " + std::string(assumed->windowManager) + "'s "
                             + std::to_string(assumed->frame.top()) + "-pixel title bar"
                             + (*assumed->setting ? " (" + std::string(assumed->setting) + ")" : std::string()) + ",";
    const auto expectAsTheCheckerSays = [&](const Bands& b, std::size_t lines, int line, const char* page) {
        const std::string said = warning(line);
        std::printf("%s, the %s page: %s; the checker: %s\n", GetParam().wm.name, page, described(b).c_str(),
                    said.empty() ? "passes it" : said.c_str());
        if (said.empty()) {
            EXPECT_TRUE(whole(b, lines)) << "the " << page << " page: " << described(b);
        } else if (said.find(here) != std::string::npos) {
            EXPECT_FALSE(whole(b, lines)) << "the " << page << " page: " << described(b);
        }
    };
    const Bands first = settledText(nullptr);
    expectAsTheCheckerSays(first, 10, 3, "11-line");
    focusGame();
    key(XK_Return);
    const Bands second = settledText(&first);
    expectAsTheCheckerSays(second, 11, 9, "12-line");
    EXPECT_FALSE(whole(second, 11)) << "the 12-line page: " << described(second);
    key(XK_Return);
    const Bands third = settledText(&second);
    EXPECT_EQ(warning(15), "");
    expectAsTheCheckerSays(third, 9, 15, "10-line");
}

// metacity runs here with its compositor off (Xvfb has no GPU), so its row is the one named so; the
// checker also measures in the frame it draws with compositing, which is smaller.
INSTANTIATE_TEST_SUITE_P(WindowManagers, PageWindow,
                         testing::Values(Setting{kOpenbox, {1366, 768}},
                                         Setting{kMetacityWithoutCompositing, {1366, 768}},
                                         Setting{kMutter, {1366, 768}}, Setting{kKwin, {1366, 768}}),
                         settingName);

} // namespace
} // namespace dorokan::test

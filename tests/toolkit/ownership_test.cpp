// Controls and the containers they are placed in go in any order: each widget has one owner, its
// container's widget, and a control that goes first takes its widget with it.
#include "toolkit/toolkit.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace dorokan::test {
namespace {

// A form's nesting in small, every kind of control in it: a box in the window, a box in that box,
// a label two containers down, and controls beside them. Each piece is made in its container,
// which comes before it, and can be dropped alone.
class Pieces {
public:
    explicit Pieces(ToolkitContext& ctx)
    {
        add(
            "window", -1, [&] { m_window = std::make_unique<Window>(ctx); }, [&] { m_window.reset(); });
        add(
            "box", 0, [&] { m_box = std::make_unique<PictureBox>(ctx, *m_window, true); }, [&] { m_box.reset(); });
        add(
            "inner box", 1, [&] { m_inner = std::make_unique<PictureBox>(ctx, *m_box, false); },
            [&] { m_inner.reset(); });
        add(
            "label", 2, [&] { m_label = std::make_unique<Label>(ctx, *m_inner, Label::Align::Left, true); },
            [&] { m_label.reset(); });
        add(
            "button", 1, [&] { m_button = std::make_unique<Button>(ctx, *m_box); }, [&] { m_button.reset(); });
        add(
            "shape", 1, [&] { m_shape = std::make_unique<Shape>(ctx, *m_box); }, [&] { m_shape.reset(); });
        add(
            "overlay", 0, [&] { m_overlay = std::make_unique<Overlay>(ctx, *m_window); }, [&] { m_overlay.reset(); });
    }

    struct Piece {
        const char* name;
        int container;
        std::function<void()> make;
        std::function<void()> drop;
        qsizetype widgets = 0; // the widgets it makes, counted as it is made
    };
    std::vector<Piece>& all() { return m_pieces; }

private:
    void add(const char* name, int container, std::function<void()> make, std::function<void()> drop)
    {
        m_pieces.push_back({name, container, std::move(make), std::move(drop)});
    }

    std::vector<Piece> m_pieces;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<PictureBox> m_box;
    std::unique_ptr<PictureBox> m_inner;
    std::unique_ptr<Label> m_label;
    std::unique_ptr<Button> m_button;
    std::unique_ptr<Shape> m_shape;
    std::unique_ptr<Overlay> m_overlay;
};

// Makes the pieces and drops them in every order there is. After each drop the widgets alive
// must be those of the pieces still there whose containers are all still there: a widget left
// behind by its control, or one its container did not take with it, is a fault. Returns the
// number of faults, each described on the standard error.
int dropInEveryOrder()
{
    int faults = 0;
    const qsizetype before = QApplication::allWidgets().size();
    std::vector<int> order;
    bool more = true;
    for (bool first = true; more; first = false) {
        ToolkitContext ctx;
        Pieces pieces(ctx);
        auto& all = pieces.all();
        if (first) {
            order.resize(all.size());
            std::iota(order.begin(), order.end(), 0);
        }
        for (auto& piece : all) {
            const qsizetype had = QApplication::allWidgets().size();
            piece.make();
            piece.widgets = QApplication::allWidgets().size() - had;
        }
        std::vector<bool> there(all.size(), true);
        for (std::size_t step = 0; step < order.size(); ++step) {
            all[order[step]].drop();
            there[order[step]] = false;
            qsizetype expected = before;
            for (std::size_t i = 0; i < all.size(); ++i) {
                bool shown = there[i];
                for (int c = all[i].container; shown && c >= 0; c = all[c].container)
                    shown = there[c];
                if (shown)
                    expected += all[i].widgets;
            }
            const qsizetype alive = QApplication::allWidgets().size();
            if (alive != expected && ++faults <= 5) {
                std::string names;
                for (std::size_t s = 0; s <= step; ++s)
                    names += std::string(s ? ", " : "") + all[order[s]].name;
                std::fprintf(stderr, "dropped %s: %lld widgets alive, %lld expected\n", names.c_str(),
                             static_cast<long long>(alive - before), static_cast<long long>(expected - before));
            }
        }
        more = std::next_permutation(order.begin(), order.end());
    }
    if (faults > 5)
        std::fprintf(stderr, "and %d more\n", faults - 5);
    return faults;
}

// Run apart, so that a widget deleted twice fails this test instead of ending the whole run.
TEST(ControlsDeathTest, GoInEveryOrderTakingTheirWidgetsWithThem)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(dropInEveryOrder() == 0 ? 0 : 1), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace dorokan::test

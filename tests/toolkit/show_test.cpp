// What the controls were given before their window was shown, as they stand once it is.
#include "toolkit/toolkit.h"

#include <QAbstractButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace dorokan::test {
namespace {

QAbstractButton* buttonCaptioned(Window& window, const QString& text)
{
    for (auto* b : window.widget()->findChildren<QAbstractButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The window shows its controls and sets its buttons' captions only once its map is asked for:
// every caption, the last of several, is there when it shows, a control hidden before stays
// hidden, and a caption set afterwards is there at once.
TEST(Toolkit, WhatTheControlsWereGivenBeforeTheWindowShowedIsThereOnceItIs)
{
    ToolkitContext ctx{ScreenInfo{}, false, false};
    Window window(ctx);
    Button sleep(ctx, window);
    Button hide(ctx, window);
    Label label(ctx, window, Label::Align::Left, false);
    sleep.setCaption(QStringLiteral("掘る"));
    sleep.setCaption(QStringLiteral("寝る"));
    hide.setCaption(QStringLiteral("隠す"));
    hide.setVisible(false);
    window.show();

    QAbstractButton* shown = buttonCaptioned(window, QStringLiteral("寝る"));
    QAbstractButton* hidden = buttonCaptioned(window, QStringLiteral("隠す"));
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(buttonCaptioned(window, QStringLiteral("掘る")), nullptr);
    EXPECT_EQ(sleep.caption(), QStringLiteral("寝る"));
    int visibleChildren = 0;
    for (auto* w : window.widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        visibleChildren += w->isVisible();
    // The button shown, the label and the screen reader's announcer.
    EXPECT_EQ(visibleChildren, 3);

    Button dig(ctx, window);
    dig.setCaption(QStringLiteral("掘る"));
    EXPECT_NE(buttonCaptioned(window, QStringLiteral("掘る")), nullptr);
    hide.setVisible(true);
    EXPECT_TRUE(hidden->isVisible());
}

} // namespace
} // namespace dorokan::test

// The Resize handler: the window's 2:1 shape, centring, and the proportional layout of its areas.
#include "app/layout.h"
#include "app/frm.h"
#include "core/handler.h"

namespace dorokan {

namespace {

// Answers a resize in two steps: Form_Resize brings the window to its shape and centres it, then
// layoutPass spreads the controls over it in scale units. The layout reads the window's final
// height for the font and the gauges for the bars, so it has to follow the sizing and needs all
// three panel rows to exist.
const QColor kWhite(255, 255, 255);
const QColor kBlue(0, 100, 255);
const QColor kRowColors[3] = {QColor(255, 0, 255), QColor(255, 100, 0), QColor(255, 0, 0)};

} // namespace

void Frm::Form_Resize()
{
    // Sizing and placing can fail (a minimised window can't be sized); what is left of it is
    // skipped and the layout goes on.
    try {
        // Set before the centring, which reads the new height back.
        frm.setHeight(double(outerHeightForWidth(frm.width())));
        frm.setLeft((frm.screenWidth() - frm.width()) / 2);
        frm.setTop((frm.screenHeight() - frm.height()) / 2);
    } catch (const RuntimeError& e) {
        logPassedOver("Form_Resize", e);
    }
    // Checked outside the try, so it also holds after a failed sizing.
    if (frm.height() < kMinLayoutHeight)
        return;
    layoutPass();
}

void Frm::layoutPass()
{
    frm.setBackColor(kWhite);
    frm.setForeColor(kBlue);
    frm.setScaleLeft(-0.1);
    frm.setScaleTop(-0.1);
    // 8 units of content and 0.1 of margin at either side.
    frm.setScaleWidth(8.2);
    frm.setScaleHeight(4.2);
    const int fs = fontSizeForHeight(frm.height());

    Pic.move(0, 0, 4, 4);
    Pic.setBackColor(frm.backColor());
    Pic.setBorder(false);
    help.move(0, 0, 4, 4);
    help.setFontSize(fs);

    Lbl.move(4, 2, 4, 2);
    Lbl.setFontSize(fs);
    Lbl.setForeColor(frm.foreColor());

    ComBak.move(4, 0, 4, 2);
    ComBak.setFontSize(fs);
    ComBak.setBackColor(frm.backColor());
    ComBak.setScaleTop(0);
    ComBak.setScaleWidth(120);
    // Puts 0 where the bars start, 20 units in from the panel's left edge.
    ComBak.setScaleLeft(-20);
    ComBak.setScaleHeight(3);

    for (int i = 0; i < 3; ++i)
        LblStr[i]->setForeColor(kRowColors[i]);

    for (int i = 0; i < 3; ++i) {
        ComStr[i]->setFontSize(fs);
        ComStr[i]->setBackColor(frm.backColor());
        ComStr[i]->move(-20, i, 10, 1);
        ComStr[i]->setVisible(true);

        LblStr[i]->setFontSize(fs);
        LblStr[i]->setBackColor(frm.backColor());
        LblStr[i]->move(-10, i, 10, 1);
        LblStr[i]->setBorder(false);
        LblStr[i]->setVisible(true);

        ShpStr[i]->setBorderColor(LblStr[i]->foreColor());
        ShpStr[i]->setFillColor(LblStr[i]->foreColor());
        // The gauge is the width, so 100 ends at the panel's right edge.
        ShpStr[i]->move(0, i, m_gauges.gauge(i), 1);
        ShpStr[i]->setVisible(true);
    }

    PicShow(QString());
}

} // namespace dorokan

// A label: text on the form, set aside in grey where it is read back.
#pragma once

#include "toolkit/control.h"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace dorokan {

class LabelWidget;

// The colour of text set aside (a page read back): a grey that the eye tells from the story's blue
// at once, dark enough to read, 5.5:1 against the white behind it.
inline const QColor kAsideColor{105, 105, 105};

class Label final : public Control {
public:
    enum class Align { Left, Right, Center };
    Label(ToolkitContext& ctx, Container& parent, Align align, bool border);
    ~Label() override;

    const QString& caption() const { return m_caption; }
    void setCaption(const QString& text);
    QColor foreColor() const { return m_fore; }
    void setForeColor(QColor c);
    void setBackColor(QColor c) { m_back = c; }
    double fontSize() const { return m_fontSize; }
    void setFontSize(double pt);
    void setBorder(bool on);

    // Text shown in place of the caption, in kAsideColor, until cleared; the caption itself stays
    // as it is underneath.
    void setAside(const QString& text);
    void clearAside();
    bool asideShown() const { return m_asideShown; }
    // What the label shows now: the aside text while there is one, else the caption.
    const QString& shownText() const { return m_asideShown ? m_aside : m_caption; }
    // The height in pixels that text takes when the label shows it, laid out as it is painted: the
    // same font, width and wrapping. With the label's size and line height, it tells whether a
    // text fits.
    int textHeightPx(const QString& text) const;
    int lineHeightPx() const;
    QSize sizePx() const;
    // What a screen reader reads of the label: what it shows, without the page's end mark.
    QString spokenText() const;
    // Tells a screen reader that the label's text is worth reading out now.
    void announce();
    // What a screen reader reads for the label instead of its text, while not empty.
    void setSpoken(const QString& text) { m_spoken = text; }
    const QString& spoken() const { return m_spoken; }
    // The mouse's presses and clicks go to whatever lies beneath the label.
    void passMouseThrough();

    // MouseDown with the button (1 left, 2 right, 4 middle), Click on a release over the label.
    std::function<void(int button)> onMouseDown;
    std::function<void()> onClick;
    // What the user does, for the replay tool: a press, and a release over the label, by the same
    // path as the mouse's.
    void userPress(int button);
    void userClick();

protected:
    QWidget* widget() override;

private:
    friend class LabelWidget;
    std::unique_ptr<LabelWidget> m_w;
    QString m_caption;
    QString m_aside;
    QString m_spoken;
    bool m_asideShown = false;
    QColor m_fore{Qt::black};
    QColor m_back{Qt::white};
    double m_fontSize = 9;
};

} // namespace dorokan

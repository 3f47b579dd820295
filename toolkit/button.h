// A push button.
#pragma once

#include "toolkit/control.h"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace dorokan {

class ButtonWidget;

class Button final : public Control {
public:
    Button(ToolkitContext& ctx, Container& parent);
    ~Button() override;
    const QString& caption() const { return m_caption; }
    void setCaption(const QString& text);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    void setFontSize(double pt);
    void setBackColor(QColor c);
    QColor backColor() const { return m_back; }
    double fontSize() const { return m_fontSize; }
    // A click, whoever asks for it (the mouse, a key, a screen reader's action, the replay tool):
    // raised only while the button is enabled and the player can see it, it and its panel shown.
    void click();
    std::function<void()> onClick;

protected:
    QWidget* widget() override;

private:
    std::unique_ptr<ButtonWidget> m_w;
    QString m_caption;
    QColor m_back{0xf0, 0xf0, 0xf0};
    bool m_enabled = true;
    double m_fontSize = 9;
};

} // namespace dorokan

// A panel over the controls beneath it, showing a table of two columns.
#pragma once

#include "toolkit/control.h"
#include "toolkit/table.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace dorokan {

class OverlayWidget;

// A panel drawn over the controls beneath it, in front of them, hidden until shown: a table of
// two columns, set in the largest size up to its font size that fits it whole.
class Overlay final : public Control {
public:
    Overlay(ToolkitContext& ctx, Container& parent);
    ~Overlay() override;
    // The rows as one text (tableText).
    const QString& text() const { return m_text; }
    void setRows(std::vector<TableRow> rows);
    void setFontSize(double pt);
    // How the rows are laid out at the overlay's size now.
    TableFit fit() const;
    // Shows it in front and tells a screen reader to read it, or hides it.
    void show(bool shown);
    // A click on it, as the mouse gives it: raised only while it is shown.
    void click();
    std::function<void()> onClick;

protected:
    QWidget* widget() override;

private:
    friend class OverlayWidget;
    std::unique_ptr<OverlayWidget> m_w;
    std::vector<TableRow> m_rows;
    QString m_text;
    double m_fontSize = 9;
};

} // namespace dorokan

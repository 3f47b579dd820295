// The classic form controls the game is written against, on Qt Widgets: a window, labels, picture
// boxes, buttons, shapes and timers, with sizes in twips and places in their container's scale.
#pragma once

#include "app/window_negotiation.h"
#include "core/runtime_error.h"
#include "core/services.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace dorokan {

class WindowWidget;
class WindowRequests;
class AnnouncerWidget;

// The keys the game listens to; any other key arrives as Other.
enum class Key {
    Other,
    Return,
    Enter,
    Space,
    PageDown,
    PageUp,
    Down,
    Up,
    Tab,
    Digit1,
    Digit2,
    Digit3,
    M,
    F1,
    Question,
    Ctrl,
    Escape,
    A
};

// The one table of the keys: the name the replay tool and the README give each, how the help
// shows it to the player, and the Qt key that is it.
struct KeyName {
    Key key;
    const char* name;
    const char* shown;
    int qtKey;
};

inline constexpr KeyName kKeyNames[] = {
    {Key::Return, "Return", "Enter", Qt::Key_Return},
    {Key::Enter, "Enter", "Enter", Qt::Key_Enter},
    {Key::Space, "Space", "Space", Qt::Key_Space},
    {Key::PageDown, "PageDown", "PageDown", Qt::Key_PageDown},
    {Key::PageUp, "PageUp", "PageUp", Qt::Key_PageUp},
    {Key::Down, "Down", "↓", Qt::Key_Down},
    {Key::Up, "Up", "↑", Qt::Key_Up},
    {Key::Tab, "Tab", "Tab", Qt::Key_Tab},
    {Key::Digit1, "1", "1", Qt::Key_1},
    {Key::Digit2, "2", "2", Qt::Key_2},
    {Key::Digit3, "3", "3", Qt::Key_3},
    {Key::M, "M", "M", Qt::Key_M},
    {Key::F1, "F1", "F1", Qt::Key_F1},
    {Key::Question, "?", "?", Qt::Key_Question},
    {Key::Ctrl, "Ctrl", "Ctrl", Qt::Key_Control},
    {Key::Escape, "Escape", "Esc", Qt::Key_Escape},
    {Key::A, "A", "A", Qt::Key_A},
};

// The key's row of the table; nullptr for Other.
const KeyName* keyName(Key key);

// What every control shares: the clock for timers, the screen, and whether the program has ended.
struct ToolkitContext {
    ScreenInfo screen;
    // The replay tool's virtual screen has no window frame: the outer size is the client size.
    bool countFrame = true;
    bool ended = false;
};

// Something controls are placed in, with its own user scale.
class Container {
public:
    virtual ~Container() = default;
    virtual QWidget* widget() = 0;
    // The client area in pixels, as the game last set or was told, and where it starts in the
    // container: inside its border, if it has one.
    virtual QSize clientSizePx() const = 0;
    virtual QPoint clientOriginPx() const { return {}; }
    // The client area's size as it is, which at a fractional scale is not a whole number of Qt's
    // pixels: the scale's units are spread over it, and rounded only at each edge.
    virtual QSizeF clientSizeExact() const { return clientSizePx(); }
    // Device pixels per pixel of the client area where they are not whole (a fractional scale),
    // so that an edge is put on the pixel nearest to where it belongs on the screen; else 1.
    virtual double pixelScale() const { return 1.0; }
    // Whether what is placed in it can be seen, as far as the container and its own containers go.
    virtual bool shown() const { return true; }

    double scaleLeft() const { return m_scale.left(); }
    double scaleTop() const { return m_scale.top(); }
    double scaleWidth() const { return m_scale.width(); }
    double scaleHeight() const { return m_scale.height(); }
    void setScaleLeft(double v) { m_scale.moveLeft(v); }
    void setScaleTop(double v) { m_scale.moveTop(v); }
    void setScaleWidth(double v) { m_scale.setWidth(v); }
    void setScaleHeight(double v) { m_scale.setHeight(v); }
    // The rectangle in the container's pixels that a place in scale units covers, the scale
    // spanning the client area; edges round separately so that neighbours meet without gaps.
    QRect toPixels(double l, double t, double w, double h) const;

private:
    QRectF m_scale{0, 0, 1, 1};
};

class Control {
public:
    Control(ToolkitContext& ctx, Container& parent) : m_ctx(ctx), m_parent(parent) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    void move(double l, double t, double w, double h);
    double left() const { return m_place.left(); }
    double top() const { return m_place.top(); }
    double width() const { return m_place.width(); }
    double height() const { return m_place.height(); }
    // Width alone, keeping left, top and height.
    void setWidth(double w) { move(left(), top(), w, height()); }
    bool visible() const { return m_visible; }
    void setVisible(bool v);
    // The rectangle the control covers in its window's client area, in pixels, as it is shown.
    QRect clientRectPx();

protected:
    virtual QWidget* widget() = 0;
    virtual void placed() {}
    ToolkitContext& m_ctx;
    Container& m_parent;

private:
    QRectF m_place;
    bool m_visible = true;
};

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

class PictureWidget;

// A picture box: a container with a persistent image of its own.
class PictureBox final : public Control, public Container {
public:
    PictureBox(ToolkitContext& ctx, Container& parent, bool border);
    ~PictureBox() override;
    QWidget* widget() override;
    QSize clientSizePx() const override;
    QPoint clientOriginPx() const override;
    bool shown() const override { return visible() && m_parent.shown(); }

    void setBackColor(QColor c);
    QColor backColor() const { return m_back; }
    void setBorder(bool on);
    void setFontSize(double pt) { m_fontSize = pt; }
    double fontSize() const { return m_fontSize; }
    // Erases the persistent image to the background colour.
    void Cls();
    // Paints the whole of src stretched over target (pixels), smoothly filtered.
    void paintPicture(const QImage& src, QRect target);
    // What is painted now, for the replay tool's snapshots and tests.
    QImage image() const;

protected:
    void placed() override;

private:
    friend class PictureWidget;
    // Clearing and painting are recorded and carried out when the image is next looked at (a
    // paint of the window, a snapshot): a step through many picture lines then clears and draws
    // once, and a picture painted over the whole image makes everything before it moot.
    void flush() const;
    // Gives the image its pixels when it is still all one colour or one picture.
    void realise() const;
    struct Stroke {
        QImage src;
        QRect target;
    };
    // Paints a stroke stretched, smoothly filtered, as the image holds it.
    static void draw(QPainter& p, const Stroke& stroke);
    std::unique_ptr<PictureWidget> m_w;
    mutable QImage m_image;
    // While the image is one opaque picture over the whole of it, as a picture line leaves it:
    // the picture, painted from itself at every paint, and no image of the area's size is made.
    mutable std::optional<Stroke> m_face;
    // The image's size, and while nothing is painted on it, the one colour it is all of; its
    // pixels are made only when something is painted on it or it is looked at whole.
    QSize m_size{0, 0};
    mutable std::optional<QColor> m_blank;
    mutable std::optional<QColor> m_clearTo;
    mutable std::vector<Stroke> m_strokes;
    QColor m_back{Qt::white};
    bool m_border = false;
    double m_fontSize = 9;
};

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

// One row of a table of two columns. Each cell is phrases separated by "|", and a line breaks only
// between two phrases; a row with no right cell is a heading across both columns.
struct TableRow {
    QString left;
    QString right;
};

// The rows as one text, a row a line, the two cells set apart by " … ": what a screen reader reads.
QString tableText(const std::vector<TableRow>& rows);

// A table laid out in an area: the point size, the first column's width and the gap after it,
// the line height, each row's cells broken into lines, and the height it all takes, in pixels.
struct TableFit {
    struct Row {
        QStringList left;
        QStringList right;
        bool heading = false;
        int top = 0;
    };
    double pt = 0;
    bool fits = false;
    double leftWidth = 0;
    double gap = 0;
    double lineHeight = 0;
    double height = 0;
    std::vector<Row> rows;
};

// A cell's phrases broken into lines no wider than width, filled greedily; nothing when one phrase
// alone is wider.
std::optional<QStringList> wrapPhrases(const QString& cell, double width,
                                       const std::function<double(const QString&)>& widthOf);

// The rows laid out at the largest size, in half points from maxPt down, at which every cell fits
// its column and the whole table the area; at the least size tried when none does (fits false).
TableFit fitTable(const std::vector<TableRow>& rows, QSizeF area, double maxPt,
                  const std::function<double(const QString&, double pt)>& widthOf,
                  const std::function<double(double pt)>& lineHeightOf);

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

class ShapeWidget;

// A rectangle with a one-line border, filled with a diagonal cross-hatch.
class Shape final : public Control {
public:
    Shape(ToolkitContext& ctx, Container& parent);
    ~Shape() override;
    // A screen reader finds the bar by this name, with its width as the value. Its changes are not
    // sent as such: a screen reader would say each as a bare number, every tick of the guard's.
    void setAccessibleName(const QString& name);
    void setBorderColor(QColor c);
    void setFillColor(QColor c);
    QColor borderColor() const { return m_border; }
    QColor fillColor() const { return m_fill; }

protected:
    QWidget* widget() override;

private:
    friend class ShapeWidget;
    std::unique_ptr<ShapeWidget> m_w;
    QColor m_border{Qt::black};
    QColor m_fill{Qt::black};
};

// The form: the game's only window. Sizes and places are outer, in twips, and its place is the
// monitor's own: 0, 0 at the monitor's top left. It is kept in the window system's pixels.
class Window final : public Container {
public:
    explicit Window(ToolkitContext& ctx);
    ~Window() override;
    QWidget* widget() override;
    QSize clientSizePx() const override;
    QSizeF clientSizeExact() const override;
    double pixelScale() const override { return m_ctx.screen.scale > 0 ? m_ctx.screen.scale : 1.0; }

    QString caption() const { return m_caption; }
    void setCaption(const QString& text);
    void setIcon(const QImage& icon);

    // Outer geometry in twips. Setting it while minimised raises RuntimeError, as does a value
    // that does not fit the screen's coordinates, and so does sizing or moving a window that the
    // window system keeps to a size of its own (a tile) or moving one on a window system that
    // lets no client place its windows (Wayland). Setting the width or height to a new value
    // raises Resize before returning.
    double width() const;
    double height() const;
    double left() const;
    double top() const;
    void setWidth(double twips);
    void setHeight(double twips);
    void setLeft(double twips);
    void setTop(double twips);
    double screenWidth() const;
    double screenHeight() const;

    QColor backColor() const { return m_back; }
    void setBackColor(QColor c);
    QColor foreColor() const { return m_fore; }
    void setForeColor(QColor c) { m_fore = c; }
    bool minimized() const;
    // The outer geometry the window has when not minimised, in twips, for reports.
    QRectF normalGeometryTwips() const;

    // Shows the window (Resize, then Activate, once).
    void show();
    // Tells a screen reader to say text now, whatever has the focus, as a status message of the
    // window. Said before the window was first active, it waits for that, so that the window's own
    // name does not cut it off; of those, only the newest is said.
    void announce(const QString& text);
    // The client area as it is painted now.
    QImage snapshot();

    // What the user does, for the replay tool: the same paths as the real window's events.
    void userResize(QSize outerPx);
    void userMinimize();
    void userRestore();
    void userSwitchAway();
    void userClose();
    // A key pressed (down) or let go. Holding a key acts once, as a mouse button does: a press of
    // a key that is already down is dropped until it is let go, and so is one that the window
    // system says is a repeat.
    void userKey(Key key, bool down, bool autoRepeat = false);
    // The wheel turned by whole notches: positive up, away from the player.
    void userWheel(int notches);
    // The window manager put a frame of this size around the client area after showing it.
    void systemFrame(QMargins frame);

    std::function<void()> onResize;
    std::function<void()> onActivate;
    std::function<void()> onUnload;
    std::function<void()> onEnded;
    std::function<void(Key, bool down)> onKey;
    std::function<void(int notches)> onWheel;

private:
    friend class WindowWidget;
    friend class WindowRequests;
    // Looks at the window as the X server has it, and has the negotiation mend what differs; true
    // while anything was off.
    bool reconcile();
    void systemResized(QSize clientPx);
    void systemStateChanged(bool minimized);
    // The window system's own word on the window's state, as it applies it.
    void systemStatesApplied(Qt::WindowStates states);
    void systemClosed();
    // A key as the window system sends it: physical names the key on the keyboard (a scan code),
    // 0 where the system gives none.
    void systemKey(Key key, bool down, bool autoRepeat, quint32 physical);
    // The window lost the keyboard: what is held now is let go where the game cannot hear it.
    void systemKeysLost();

    ToolkitContext& m_ctx;
    std::unique_ptr<WindowRequests> m_requests;
    // What the window asks of the window system, holds and takes: its size and place.
    std::unique_ptr<WindowNegotiation> m_talks;
    std::unique_ptr<WindowWidget> m_w;
    std::unique_ptr<AnnouncerWidget> m_announcer;
    QString m_caption;
    QColor m_back{0xf0, 0xf0, 0xf0};
    QColor m_fore{Qt::black};
    bool m_activated = false;
    QElapsedTimer m_clock;
    // The keys down now, by their physical names; a key the system names none of goes by its Key.
    std::vector<quint32> m_keysDown;
};

} // namespace dorokan

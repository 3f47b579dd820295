// The window's announcer: what the game tells a screen reader, whatever has the focus.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <utility>

namespace dorokan {

// How the game tells a screen reader something that no control with the focus says: a
// notification in a status bar of no size, shown for every message. Orca speaks a
// notification each time it shows, whatever has the focus, and leaves out the role's name for one
// in a status bar; it reads a label's new text only where the label has the focus, and nothing
// in this window but its buttons takes the focus.
class NoteWidget final : public QWidget {
public:
    explicit NoteWidget(QWidget* parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    QString m_text;
};

class AnnouncerWidget final : public QWidget {
public:
    explicit AnnouncerWidget(QWidget* window) : QWidget(window)
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 0, 0);
        for (auto& note : m_notes)
            note = std::make_unique<NoteWidget>(this);
        show();
    }

    void say(const QString& text)
    {
        if (m_wasActive)
            showNote(text);
        else
            m_waiting = text;
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::WindowActivate && !m_wasActive) {
            m_wasActive = true;
            // After the window's own word that it is active, which a screen reader answers by
            // saying the window's name.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_waiting.isEmpty())
                        showNote(std::exchange(m_waiting, QString()));
                },
                Qt::QueuedConnection);
        }
        return QWidget::event(e);
    }

private:
    // A screen reader asks for the text when it comes to the note's event, which can be after
    // the next message (a tick of the guard's right after a dig): so each message has a note of
    // its own, and a note is used again only several messages later.
    void showNote(const QString& text)
    {
        NoteWidget& note = *m_notes[m_next];
        m_next = (m_next + 1) % m_notes.size();
        note.m_text = text;
        note.hide();
        note.show();
    }

    bool m_wasActive = false;
    QString m_waiting;
    std::array<std::unique_ptr<NoteWidget>, 8> m_notes;
    std::size_t m_next = 0;
};

class NoteAccessible final : public QAccessibleWidget {
public:
    explicit NoteAccessible(NoteWidget* w) : QAccessibleWidget(w, QAccessible::Notification), m_note(*w) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return m_note.m_text;
        return QAccessibleWidget::text(t);
    }

private:
    const NoteWidget& m_note;
};

} // namespace dorokan

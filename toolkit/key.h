// The keys the game listens to, and the one table of their names.
#pragma once

#include <Qt>

namespace dorokan {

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

} // namespace dorokan

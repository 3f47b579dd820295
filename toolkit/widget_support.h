// What the controls' files share inside the toolkit: their handlers' guard, and the screen
// reader's view of each control's widget.
#pragma once

#include "core/handler.h"
#include "toolkit/control.h"

class QAccessibleInterface;
class QObject;

namespace dorokan {

// A window not shown yet holds its buttons' captions (Window::show() says why), each in its
// button's property until the window is shown.
inline constexpr char kCaptionsHeld[] = "dorokanCaptionsHeld";
inline constexpr char kHeldCaption[] = "dorokanHeldCaption";

// Event handlers must not let an error escape into Qt's event loop: the game's own handlers
// decide what an error means, and a fault left over is logged and ends the event.
// where names the control and its event for the debug log.
template <class F>
void guarded(const ToolkitContext& ctx, const char* where, F&& f)
{
    if (ctx.ended)
        return;
    runHandler(where, f);
}

// A control's accessible for its widget, or nullptr where the object is not its widget: the one
// factory the labels install asks each of them.
QAccessibleInterface* labelAccessible(QObject* object);
QAccessibleInterface* shapeAccessible(QObject* object);
QAccessibleInterface* overlayAccessible(QObject* object);
QAccessibleInterface* windowAccessible(QObject* object);
QAccessibleInterface* accessibleFor(const QString& className, QObject* object);

} // namespace dorokan

#!/usr/bin/python3
"""The game as a screen reader hears it, through AT-SPI on a private D-Bus session under Xvfb.

Keys go to the real window too: Return goes on, PageUp reads back, 3 hides the hole, Tab and Space
press a button, F1 shows the controls and Escape closes them, and A's turns of auto reading are said. A press on a hidden button, asked for
through AT-SPI, does nothing.

Run as: dbus-run-session -- screen_reader_test.py PROGRAM XVFB
Exits 0 when every check holds, 1 on the first that fails, and 77 (skipped) when AT-SPI's bus or
its Python client is not installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
PAGE_1 = "はじめの行\n二つめの行\n三つめの行\n四つめの行"
PAGE_2 = "次のページ\n最後の行"
SCRIPT = "はじめの行\r\n二つめの行\r\n三つめの行\r\n四つめの行\r\n次のページ\r\n最後の行\r\n"
BUTTONS = ["寝る", "掘る", "隠す"]
GAUGES = ["疲れ", "穴", "看守"]


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


def fail(why):
    print("FAILED: " + why)
    sys.exit(1)


if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
    skip("at-spi2-core is not installed (scripts/setup installs it)")
try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    import pyatspi  # noqa: F401  (the client that screen readers build on; its presence is the point)
    from private_bus import use_private_accessibility_bus
    from xtest import XTest
except (ImportError, ValueError) as e:
    skip("python3-pyatspi is not installed (scripts/setup installs it): %s" % e)


def pump(seconds):
    """Lets AT-SPI's events arrive for this long."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def eventually(what, probe, seconds=20.0):
    """Polls probe until it returns something true, up to a deadline; returns that value."""
    end = time.monotonic() + seconds
    while True:
        try:
            value = probe()
        except GLib.Error:
            value = None
        if value:
            return value
        if time.monotonic() > end:
            fail("gave up waiting for " + what)
        pump(0.05)


def fresh(acc, get):
    # Qt sends no new value with its change events; ask the game itself every time.
    acc.clear_cache()
    return get(acc)


def descendants(acc):
    out = []
    stack = [acc]
    while stack:
        a = stack.pop()
        out.append(a)
        for i in range(a.get_child_count()):
            c = a.get_child_at_index(i)
            if c is not None:
                stack.append(c)
    return out


def the_game():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == game.pid:
            return app
    return None


def by_role(app, role):
    return [a for a in descendants(app) if a.get_role() == role]


def message_with(app, text):
    for a in by_role(app, Atspi.Role.STATIC) + by_role(app, Atspi.Role.LABEL):
        if fresh(a, lambda x: x.get_name()) == text:
            return a
    return None


program, xvfb_path = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="dorokan-a11y-")
children = []
try:
    # The game reads its story beside itself.
    os.makedirs(os.path.join(work, "txt"))
    os.makedirs(os.path.join(work, "img"))
    with open(os.path.join(work, "txt", "opn.dat"), "wb") as f:
        f.write(SCRIPT.encode("cp932"))
    shutil.copy(program, os.path.join(work, "dorokan"))

    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen([xvfb_path, "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten",
                             "tcp", "-noreset"], pass_fds=[write_fd], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    children.append(xvfb)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        c = os.read(read_fd, 1)
        if not c:
            fail("Xvfb did not start")
        number += c
    os.close(read_fd)
    display = ":" + number.decode().strip()
    os.environ["DISPLAY"] = display

    # A bus of the test's own, then listening before the game starts, so that it sends its events
    # from the first page on.
    use_private_accessibility_bus(os.path.join(work, "runtime"))
    Atspi.init()
    names = []

    def on_name(event):
        if event.source is not None and event.source.get_role() in (Atspi.Role.STATIC, Atspi.Role.LABEL):
            names.append(fresh(event.source, lambda x: x.get_name()))

    listener = Atspi.EventListener.new(on_name)
    listener.register("object:property-change:accessible-name")

    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               SDL_AUDIODRIVER="dummy")
    game = subprocess.Popen([os.path.join(work, "dorokan")], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    children.append(game)

    app = eventually("the game on the accessibility bus", the_game)
    frame = eventually("the game's window", lambda: [f for f in by_role(app, Atspi.Role.FRAME)
                                                     if fresh(f, lambda x: x.get_name()) == "Dorokan"])[0]

    # The first page, once it is complete, without its end mark.
    message = eventually("the first page's text", lambda: message_with(app, PAGE_1))
    eventually("the first page's announcement", lambda: PAGE_1 in names)

    # A click on the text shows the next page, which is announced once it is complete.
    rect = message.get_extents(Atspi.CoordType.SCREEN)
    if rect.width <= 0 or rect.height <= 0:
        fail("the message text has no place on the screen: %r" % rect)
    before = len(names)
    XTest(display, fail).click(rect.x + rect.width // 2, rect.y + rect.height // 2, lambda: pump(0.05))
    eventually("the second page's text", lambda: fresh(message, lambda x: x.get_name()) == PAGE_2)
    eventually("the second page's announcement", lambda: PAGE_2 in names[before:])
    pump(0.5)
    announced = names[before:]
    if announced != [PAGE_2]:
        fail("after the click the announcements were %r, not the second page once" % announced)

    # PageUp reads the first page back while the second waits, and says so; Escape returns.
    before = len(names)
    past = "◀ 1\n" + PAGE_1
    XTest(display, fail).key("Prior")
    eventually("the page read back", lambda: fresh(message, lambda x: x.get_name()) == past)
    eventually("the page read back announced", lambda: past in names[before:])
    XTest(display, fail).key("Escape")
    eventually("the waiting page again", lambda: fresh(message, lambda x: x.get_name()) == PAGE_2)

    # The three buttons by name, hidden while the story is read, shown and usable in the mini-game.
    def buttons():
        found = {fresh(b, lambda x: x.get_name()): b for b in by_role(app, Atspi.Role.PUSH_BUTTON)}
        return found if all(n in found for n in BUTTONS) else None

    found = eventually("the three buttons", buttons)
    for name in BUTTONS:
        if found[name].get_state_set().contains(Atspi.StateType.SHOWING):
            fail("the button %s is showing while the story is read" % name)
    # A screen reader's press on a hidden button does nothing: 掘る would move the gauges, which
    # changes the title from "Dorokan" to the find count, and 隠す would disable 掘る.
    for name in ["掘る", "隠す"]:
        found[name].get_action_iface().do_action(0)
    pump(1.0)
    title = fresh(frame, lambda x: x.get_name())
    if title != "Dorokan":
        fail("pressing the hidden 掘る moved the gauges: the title reads %r" % title)
    if not found["掘る"].get_state_set().contains(Atspi.StateType.ENABLED):
        fail("pressing the hidden 隠す disabled 掘る")
    # Return goes on as a click does; here to the mini-game. The pointer rests over the window,
    # which takes the keys without a window manager.
    XTest(display, fail).key("Return")

    def usable():
        for name in BUTTONS:
            states = found[name].get_state_set()
            if not (states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.ENABLED)):
                return False
        return True

    eventually("the three buttons shown and enabled", usable)

    # 3 hides the hole, and the dig button is disabled until 3 comes again.
    def dig_enabled():
        return found["掘る"].get_state_set().contains(Atspi.StateType.ENABLED)

    XTest(display, fail).key("3")
    eventually("3 to disable the dig button", lambda: not dig_enabled())
    XTest(display, fail).key("3")
    eventually("3 to enable the dig button again", dig_enabled)

    # Tab reaches the buttons, and Space presses the one in focus: Tab to 隠す, then Space.
    def focused(name):
        return found[name].get_state_set().contains(Atspi.StateType.FOCUSED)

    for _ in range(6):
        if focused("隠す"):
            break
        XTest(display, fail).key("Tab")
        pump(0.2)
    eventually("Tab to bring 隠す into focus", lambda: focused("隠す"))
    XTest(display, fail).key("space")
    eventually("Space on 隠す to disable the dig button", lambda: not dig_enabled())

    # The gauges as named values.
    def gauges():
        bars = {fresh(b, lambda x: x.get_name()): b for b in by_role(app, Atspi.Role.PROGRESS_BAR)}
        return bars if all(n in bars for n in GAUGES) else None

    bars = eventually("the three gauges", gauges)

    def guard_value():
        return fresh(bars["看守"], lambda x: x.get_value_iface().get_current_value())

    # F1 shows the controls over the picture area, no box: read out as one text, while the guard
    # goes on rising beside it. Escape closes it.
    def help_text():
        for a in by_role(app, Atspi.Role.STATIC) + by_role(app, Atspi.Role.LABEL):
            text = fresh(a, lambda x: x.get_name())
            if text.startswith("操作の説明") and "F1" in text and a.get_state_set().contains(Atspi.StateType.SHOWING):
                return a
        return None

    before = len(names)
    XTest(display, fail).key("F1")
    shown = eventually("the help shown", help_text)
    eventually("the help read out", lambda: any(n.startswith("操作の説明") for n in names[before:]))
    if by_role(app, Atspi.Role.DIALOG) + by_role(app, Atspi.Role.ALERT):
        fail("F1 opened a box")
    start = guard_value()
    eventually("the guard's gauge rising while the help is shown", lambda: guard_value() != start)
    if not shown.get_state_set().contains(Atspi.StateType.SHOWING):
        fail("the help closed by itself")
    XTest(display, fail).key("Escape")
    eventually("Escape to close the help", lambda: help_text() is None)

    # The guard's gauge rises on its own.
    guard = eventually("the guard's gauge rising",
                       lambda: (lambda v: v if v >= 3 else None)(bars["看守"].get_value_iface().get_current_value()))
    if guard % 3 != 0:
        fail("the guard's gauge reads %r, not a multiple of its steps of 3" % guard)
    # The title follows the find count from the first gauge change on.
    title = fresh(frame, lambda x: x.get_name())
    if title != "0":
        fail("the window's title reads %r, not the find count 0" % title)
    # A turns auto reading on and off, and each turn is said.
    for said in ["自動で読む、入", "自動で読む、切"]:
        before = len(names)
        XTest(display, fail).key("a")
        eventually("auto reading's turn said as %s" % said, lambda: said in names[before:])
    print("passed: page text, one announcement a page, a page read back, keys, three buttons, hidden buttons"
          " pressed to no effect, help beside the running game, three gauges, the title, auto reading's turns")
finally:
    for c in reversed(children):
        c.terminate()
        try:
            c.wait(5)
        except subprocess.TimeoutExpired:
            c.kill()
    shutil.rmtree(work, ignore_errors=True)

#!/usr/bin/python3
"""What Orca itself says of the game, read from its speech record, under Xvfb and openbox on a
private D-Bus session.

Orca records every utterance in its debug file as "SPEECH OUTPUT: '...'". The file is a
terminal of the test's own, so that Orca writes each line as it comes and the test can wait on
what Orca has said instead of sleeping. The rows follow a player: the game starts, Return goes to
the second page, PageUp reads the first back and Escape returns, Return begins the mini-game, 1
sleeps, Tab goes through the buttons, F1 shows the help and Escape closes it, and the guard's visit
opens the next script. At the end the whole speech is printed, from the game's start.

Run as: dbus-run-session -- orca_test.py PROGRAM XVFB
Exits 0 when every row holds, 1 on the first that fails, and 77 (skipped) when Orca, openbox or
AT-SPI is not installed or Orca cannot start.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty

SKIP = 77
PAGE_1 = "最初のページです\n一行目\n二行目\n三行目"
PAGE_2 = "次のページです\n終わり"
VISIT = "看守が来た\n穴は埋められた"
STORY = {
    "opn": "最初のページです\r\n一行目\r\n二行目\r\n三行目\r\n次のページです\r\n終わり\r\n",
    # The guard's first visit finds the hole and plays script 0.
    "0": "看守が来た\r\n穴は埋められた\r\n",
}
GAUGE_NEWS = re.compile(r"^(疲れ|穴|看守) -?\d+(、(疲れ|穴|看守) -?\d+)*$")
# What Orca says of a key it echoes, as it names them.
KEY_ECHOES = {"return", "page up", "escape", "tab", "F1", "1"}


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


def fail(why):
    print("FAILED: " + why)
    print("Orca said, from the game's start:")
    for u in speech.since(started):
        print("  " + repr(u))
    if game is not None:
        print("the game %s" % ("runs" if game.poll() is None else "ended with %d" % game.returncode))
    print("the last events Orca heard:")
    for line in speech.events()[-25:]:
        print("  " + line)
    sys.exit(1)


for tool in ["orca", "openbox"]:
    if shutil.which(tool) is None:
        skip("%s is not installed (scripts/setup --tests installs it)" % tool)
if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
    skip("at-spi2-core is not installed (scripts/setup installs it)")
try:
    from private_bus import accessibility_bus_address, use_private_accessibility_bus
    from xtest import XTest
except (ImportError, ValueError) as e:
    skip("python3-gi is not installed (scripts/setup installs it with python3-pyatspi): %s" % e)


class Speech:
    """Orca's speech record as it is written: one utterance per SPEECH OUTPUT entry."""

    ENTRY = re.compile(r"^\d\d:\d\d:\d\d\.\d+ - SPEECH OUTPUT: '(.*)$")

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.lock = threading.Lock()
        self.utterances = []
        self.heard = []
        self.last = ""
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        pending = b""
        entry = None
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for raw in lines:
                line = raw.decode("utf-8", "replace").rstrip("\r")
                self.last = line[:200]
                if "EVENT MANAGER: " in line:
                    with self.lock:
                        self.heard.append(line[:160])
                m = self.ENTRY.match(line)
                if m:
                    entry = m.group(1)
                elif entry is not None and line.startswith(" " * 18):
                    # Orca indents the lines after the first of a many-line utterance.
                    entry += "\n" + line[18:]
                else:
                    entry = None
                    continue
                # An entry ends at its closing quote, followed by the voice or nothing.
                end = re.search(r"'( ?\{.*\}|)$", entry)
                if end:
                    with self.lock:
                        self.utterances.append(self.spoken(entry[:end.start()]))
                    entry = None

    @staticmethod
    def spoken(text):
        # Orca ends what it generates with a full stop for the pause, and a key's echo with a space.
        return text.strip().removesuffix(".")

    def last_line(self):
        return self.last

    def events(self):
        with self.lock:
            return list(self.heard)

    def mark(self):
        with self.lock:
            return len(self.utterances)

    def since(self, mark):
        with self.lock:
            return list(self.utterances[mark:])

    def wait(self, what, mark, probe, seconds=20.0):
        """Waits until probe finds something in what Orca said since mark; returns it."""
        end = time.monotonic() + seconds
        while True:
            found = probe(self.since(mark))
            if found:
                return found
            if time.monotonic() > end:
                fail("gave up waiting for Orca to say " + what)
            time.sleep(0.05)

    def wait_for(self, text, mark, seconds=20.0):
        return self.wait(repr(text), mark, lambda said: text in said, seconds)


def start_xvfb(path):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen([path, "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    children.append(xvfb)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        c = os.read(read_fd, 1)
        if not c:
            fail("Xvfb did not start")
        number += c
    os.close(read_fd)
    return ":" + number.decode().strip()


def other_orcas():
    """The Orca processes of this user but the test's own, found as Orca looks for them."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/comm" % pid) as f:
                named = f.read().strip() == "orca"
            mine = os.stat("/proc/" + pid).st_uid == os.getuid()
        except OSError:
            continue
        if named and mine and not (orca and int(pid) == orca.pid):
            found.append(int(pid))
    return found


def once(text, said, what):
    if said.count(text) != 1:
        fail("%s: Orca said %r %d times, not once" % (what, text, said.count(text)))


def news(said):
    """What Orca said of the gauges, apart from the keys it echoes."""
    return [u for u in said if GAUGE_NEWS.match(u)]


program, xvfb_path = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="dorokan-orca-")
children = []
speech = Speech()
started = 0
game = None
orca = None
try:
    os.makedirs(os.path.join(work, "txt"))
    os.makedirs(os.path.join(work, "img"))
    for name, text in STORY.items():
        with open(os.path.join(work, "txt", name + ".dat"), "wb") as f:
            f.write(text.encode("cp932"))
    shutil.copy(program, os.path.join(work, "dorokan"))
    # Fresh folders, so that no setting of Orca's saved elsewhere takes part, and a bus of our own.
    os.makedirs(os.path.join(work, "home"), mode=0o700)
    os.environ["HOME"] = os.path.join(work, "home")
    use_private_accessibility_bus(os.path.join(work, "runtime"))
    for var in ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"]:
        os.environ.pop(var, None)

    display = start_xvfb(xvfb_path)
    os.environ["DISPLAY"] = display
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    children.append(wm)
    keys = XTest(display, fail)
    # The game's window is focused only where the window manager has taken it.
    if not keys.managed_window(30):
        skip("openbox managed no window in 30 s (%s)" % ("it runs" if wm.poll() is None else "it ended"))
    # Orca runs once per user on the whole machine and refuses to start beside another; its
    # --replace would end the other one, which may be another test's, so the test waits its turn.
    end = time.monotonic() + 120
    while other_orcas():
        if time.monotonic() > end:
            skip("another Orca of this user has run for 120 s, and Orca runs one at a time per user")
        time.sleep(0.5)
    # Orca's start now and then stops short, last seen while it set up its speech server (which
    # finds no sound device here and gives up); a fresh start is tried.
    for attempt in range(1, 4):
        tried = speech.mark()
        orca = subprocess.Popen(["orca", "--debug-file", speech.path], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        children.append(orca)
        end = time.monotonic() + 20
        while "Screen reader on" not in speech.since(tried) and orca.poll() is None and time.monotonic() < end:
            time.sleep(0.1)
        if "Screen reader on" in speech.since(tried):
            break
        if orca.poll() is not None and other_orcas():
            skip("Orca ended with %d: another Orca of this user started beside it" % orca.returncode)
        why = "ended with %d" % orca.returncode if orca.poll() is not None else "was not on after 20 s"
        print("Orca %s (try %d), its last line: %s" % (why, attempt, speech.last_line()))
        orca.terminate()
        try:
            orca.wait(5)
        except subprocess.TimeoutExpired:
            orca.kill()
            orca.wait()
    else:
        skip("Orca did not start in three tries")

    if not accessibility_bus_address().startswith("unix:path=" + os.path.join(work, "runtime")):
        fail("the accessibility bus is not the test's own: " + accessibility_bus_address())
    started = speech.mark()
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               SDL_AUDIODRIVER="dummy")
    game = subprocess.Popen([os.path.join(work, "dorokan")], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    children.append(game)

    # The game starts, its window focused: the first page, once and without "▼", after the window's
    # name where Orca says that. Now and then Orca hears no activation of the window at all (one
    # start in twenty, under load, here, while the game itself was activated and so said the
    # first page), and then it never says the window's name.
    speech.wait_for(PAGE_1, started, 30)
    time.sleep(1.0)
    said = speech.since(started)
    if "Dorokan frame" in said and said.index("Dorokan frame") > said.index(PAGE_1):
        fail("the first page came before the window's name, which cuts it off")
    once(PAGE_1, said, "at the start")

    # Return: the second page, once.
    mark = speech.mark()
    keys.key("Return")
    speech.wait_for(PAGE_2, mark)
    time.sleep(1.0)
    once(PAGE_2, speech.since(mark), "after Return")

    # PageUp reads the first page back with how far back it is; Escape returns to the waiting one.
    mark = speech.mark()
    keys.key("Prior")
    speech.wait_for("◀ 1\n" + PAGE_1, mark)
    mark = speech.mark()
    keys.key("Escape")
    speech.wait_for(PAGE_2, mark)

    # Return on the last page begins the mini-game, which says where the gauges stand; then the
    # gauges by name, never a bare number.
    game_on = speech.mark()
    keys.key("Return")
    speech.wait_for("疲れ 0、穴 0、看守 0", game_on, 5)
    speech.wait("the guard's gauge by name", game_on, lambda said: [u for u in news(said) if "看守" in u])
    # 1 sleeps: the player hears the fatigue it left.
    mark = speech.mark()
    keys.key("1")
    speech.wait("the fatigue after sleeping", mark, lambda said: [u for u in news(said) if "疲れ" in u], 5)

    # Tab goes through the buttons.
    mark = speech.mark()
    keys.key("Tab")
    speech.wait_for("寝る push button", mark, 5)
    mark = speech.mark()
    keys.key("Tab")
    speech.wait_for("掘る push button", mark, 5)

    # F1: the whole help, and no news of the clock while it is read. Escape closes it.
    mark = speech.mark()
    keys.key("F1")
    help_text = speech.wait("the help", mark, lambda said: [u for u in said if u.startswith("操作の説明")], 5)[0]
    for line in ["【マウス】", "【キーボード】", "F1・? … この説明を出す・閉じる"]:
        if line not in help_text:
            fail("the help Orca read lacks %r: %r" % (line, help_text))
    time.sleep(1.5)
    if news(speech.since(mark)):
        fail("the clock's gauge news came while the help was read: %r" % speech.since(mark))
    keys.key("Escape")

    # The guard's visit finds the hole and plays script 0, whose page Orca says.
    speech.wait_for(VISIT, game_on, 30)
    in_game = speech.since(game_on)
    in_game = in_game[:in_game.index(VISIT)]
    guard = [u for u in news(in_game) if "看守" in u]
    # The guard rises by 3 every 300 ms, 34 ticks to its visit: heard at each quarter, not each tick.
    if not 1 <= len(guard) <= 4:
        fail("Orca said the guard's gauge %d times before its visit: %r" % (len(guard), guard))
    bare = [u for u in in_game if u not in KEY_ECHOES and not GAUGE_NEWS.match(u) and "push button" not in u
            and not u.startswith("操作の説明")]
    if bare:
        fail("in the mini-game Orca said what is neither a key, a gauge by name, a button nor the help: %r" % bare)

    said = speech.since(started)
    # The help names the mark, as the eye sees it; a page never reads it out.
    marks = [u for u in said if "▼" in u and not u.startswith("操作の説明")]
    if marks:
        fail("Orca read a page's end mark: %r" % marks)
    print("Orca said, from the game's start:")
    for u in said:
        print("  " + repr(u))
    print("passed: the pages once each from the first, a page read back, the gauges by name and the guard's"
          " not at every tick, the buttons by Tab, the help, and the guard's visit")
finally:
    for c in reversed(children):
        c.terminate()
        try:
            c.wait(5)
        except subprocess.TimeoutExpired:
            c.kill()
    shutil.rmtree(work, ignore_errors=True)

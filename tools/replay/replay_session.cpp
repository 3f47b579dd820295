// The replay tool's session: the game's own code on a virtual clock and a virtual screen.
#include "tools/replay/replay_session.h"

#include "core/printable.h"

#include "core/boolean.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace dorokan {

namespace {

// JSON text of one value, keeping our own key order in the objects built below.
QString json(const QJsonValue& v)
{
    // QJsonDocument takes only an array or an object at its top, so a lone value is wrapped in a
    // one-element array and the two brackets are cut off again: 5 becomes [5] and comes back as 5.
    // Strings get their quotes and escapes on the way.
    const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

// Builds one JSON object as text, member by member, so the keys come out in the order they were
// added. A QJsonObject would sort them by name.
class Line {
public:
    void add(const char* key, const QJsonValue& v) { addRaw(key, json(v)); }
    // The raw text goes in as it stands, so it must already be valid JSON. The key is not escaped
    // either and has to be a plain literal.
    void addRaw(const char* key, const QString& raw)
    {
        if (!m_text.isEmpty())
            m_text += QLatin1Char(',');
        m_text += QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":") + raw;
    }
    // A name or line from the story's files can hold any control character; none reaches the
    // terminal as it is.
    QString text() const { return jsonWithControlsEscaped(QLatin1Char('{') + m_text + QLatin1Char('}')); }

private:
    // The members so far, without the outer braces. While it is empty no comma is due, which is
    // how addRaw knows the first member.
    QString m_text;
};

// Exact, case-sensitive lookup in kKeyNames; a name that is not in the table gives nullopt, which
// key() turns into an error.
std::optional<Key> keyNamed(const QString& name)
{
    for (const KeyName& k : kKeyNames)
        if (name == QLatin1String(k.name))
            return k.key;
    return std::nullopt;
}

QJsonObject timerJson(const TimerState& t)
{
    return QJsonObject{{QStringLiteral("enabled"), t.enabled}, {QStringLiteral("interval"), t.interval}};
}

} // namespace

// The game is made in the body, not in the initializer list, because it needs the screen and the
// random source already set up. The simulated sound device is given the session's clock, so one
// wait event drives both it and the game.
ReplaySession::ReplaySession(const ReplayOptions& options)
    : m_random(options.seed.has_value()),
      m_sound(m_clock),
      // The game's own folder is always a full path; a relative one given here is made one, so the
      // messages and the open script read as they would in the game.
      m_folder(QDir::cleanPath(QFileInfo(options.gameFolder).absoluteFilePath())),
      m_frame(options.frame),
      m_scale(options.scale)
{
    // m_random was told above whether a seed was given. With one, its seedFromClock does nothing,
    // so the game cannot replace this seed and a run can be repeated.
    if (options.seed)
        m_random.seed(*options.seed);
    m_screen.size = options.screen;
    m_screen.logicalDpi = options.dpi;
    if (m_scale)
        m_screen.scale = *m_scale;
    m_frm = std::make_unique<Frm>(FrmServices{
        .clock = m_clock,
        .random = m_random,
        .messageBox = m_messages,
        .sound = m_sound,
        .screen = m_screen,
        .programFolder = m_folder,
        // The virtual screen has no window frame of its own; --frame adds one after showing.
        .countFrame = false,
    });
}

// Members go in reverse order of declaration, so m_frm is destroyed before the clock, random
// source, message box, sound device and screen it was built with. Keep it declared after them.
ReplaySession::~ReplaySession() = default;

QString ReplaySession::start()
{
    m_frm->start();
    // The frame is checked only after the game has started, since the client size is not known
    // earlier. Qt pixels are multiplied by the scale because the frame is in device pixels.
    if (m_frame) {
        // Before the frame comes, the client area is the whole window.
        const QSize outer = (QSizeF(m_frm->clientSizePx()) * m_scale.value_or(1.0)).toSize();
        // Equality is refused too, as it would leave zero pixels. A 400 x 300 client at scale 1.5
        // is 600 x 450 outside: left and right margins adding up to 599 pass, 600 throws.
        if (m_frame->left() + m_frame->right() >= outer.width() || m_frame->top() + m_frame->bottom() >= outer.height())
            throw FrameRefused(QStringLiteral("--frame %1,%2,%3,%4 leaves no client area in a window of %5 x %6 pixels")
                                   .arg(m_frame->left())
                                   .arg(m_frame->top())
                                   .arg(m_frame->right())
                                   .arg(m_frame->bottom())
                                   .arg(outer.width())
                                   .arg(outer.height())
                                   .toStdString());
        m_frm->systemFrame(*m_frame);
    }
    return stateLine(QStringLiteral("start"));
}

// Not a pure query: it empties the recorded message boxes, so a second call for the same event
// would show an empty messages list. The rest is read from one snapshot taken at the top.
QString ReplaySession::stateLine(const QString& event)
{
    const FrmSnapshot f = m_frm->snapshot();
    Line line;
    line.add("t", double(m_clock.nowMs()));
    line.add("event", event);
    line.add("caption", f.caption);
    line.add("text", f.text);
    line.add("mark", f.reader.Mark);
    // Inverted on purpose: skip is true while the reader does not stop at marks.
    line.add("skip", f.reader.StopAtMark == False);
    line.add("pageLines", int(f.reader.PageLines));
    line.add("panel", f.panel);
    line.add("open", f.reader.openScript);
    // Put together by hand to keep this key order; a QJsonObject would print BgmTim first. The
    // three timers are told apart only by their index in the snapshot.
    line.addRaw("timers",
                QStringLiteral("{\"TimSay\":%1,\"Tim\":%2,\"BgmTim\":%3}")
                    .arg(json(timerJson(f.timers[0])), json(timerJson(f.timers[1])), json(timerJson(f.timers[2]))));
    line.add("gauges", QJsonArray{f.gauges.Gauge[0], f.gauges.Gauge[1], f.gauges.Gauge[2]});
    line.add("bars", QJsonArray{f.bars[0], f.bars[1], f.bars[2]});
    line.add("find", f.gauges.FindCnt);
    line.add("dig", f.dig);
    line.add("picture", f.picture.painted);
    line.add("held", f.picture.E.name);
    // Taking the texts clears the list, so each message box appears in one state line only.
    line.add("messages", QJsonArray::fromStringList(m_messages.take()));
    const QRectF& g = f.window;
    // These are twips, as the division by twips per pixel further down shows, each rounded to a
    // whole number.
    line.add("window", QJsonArray{qint64(std::lround(g.left())), qint64(std::lround(g.top())),
                                  qint64(std::lround(g.width())), qint64(std::lround(g.height()))});
    line.add("fontSize", f.fontSize);
    line.addRaw("music",
                QStringLiteral("{\"mode\":%1,\"plays\":%2}").arg(json(f.musicMode.toLower())).arg(m_sound.plays()));
    // Two types under one key: false when no backlog is shown, otherwise the number. A reader of
    // these lines must accept both.
    line.add("backlog", f.backlogShown == 0 ? QJsonValue(false) : QJsonValue(qint64(f.backlogShown)));
    line.add("muted", f.muted);
    line.add("auto", f.autoReading);
    // Without a scale the key is left out altogether, not written as null.
    if (m_scale) {
        // At a scale, the window in the screen's device pixels, and the areas the layout placed,
        // Qt's pixels multiplied out.
        const double tpp = m_screen.twipsPerPixel();
        const auto px = [](double v) { return qint64(std::lround(v)); };
        QJsonObject device;
        device[QStringLiteral("window")] =
            QJsonArray{px(g.left() / tpp), px(g.top() / tpp), px(g.width() / tpp), px(g.height() / tpp)};
        // The client size is in Qt pixels and is multiplied by the scale, while the window above
        // is in twips and is divided by twips per pixel.
        const QSize client = m_frm->clientSizePx();
        device[QStringLiteral("client")] = QJsonArray{px(client.width() * *m_scale), px(client.height() * *m_scale)};
        for (const ControlPlace& c : f.controls) {
            if (c.name != QLatin1String("Pic") && c.name != QLatin1String("Lbl") && c.name != QLatin1String("ComBak"))
                continue;
            // Each edge on its device pixel, as Qt paints it.
            const QRect r = c.pixels;
            // Both edges are rounded and the size is their difference, so touching areas stay
            // touching. At scale 1.5, areas one pixel wide at 0 and 1 become 0 to 2 and 2 to 3;
            // rounding the widths alone would make both 2 wide and overlap them. QRect::right() is
            // one less than left plus width, hence the sum.
            const qint64 x0 = px(r.left() * *m_scale), y0 = px(r.top() * *m_scale);
            device[c.name] = QJsonArray{x0, y0, px((r.left() + r.width()) * *m_scale) - x0,
                                        px((r.top() + r.height()) * *m_scale) - y0};
        }
        line.add("device", device);
    }
    return line.text();
}

namespace {

using Args = QStringList;
using Result = Expected<std::monostate>;

Result done()
{
    return std::monostate{};
}

// One answer for an unknown name, a wrong count of arguments and a word outside a fixed choice.
Result unknown()
{
    return fail(QStringLiteral("unknown event or bad arguments"));
}

// Reads a whole decimal number within lo and hi, both included. Text such as 5x or 1.5, a value
// too big for long long and one out of range all give nullopt, so callers need a single test.
std::optional<long long> number(const QString& word, long long lo, long long hi)
{
    bool ok = false;
    const long long v = word.toLongLong(&ok);
    if (!ok || v < lo || v > hi)
        return std::nullopt;
    return v;
}

constexpr qsizetype kAnyCount = std::numeric_limits<qsizetype>::max();

} // namespace

// One event of the events file: its name, the form of its arguments as the help shows it, how
// many words they are, its line of help and what it does. The parser and the help both read it.
struct ReplaySession::Event {
    // Not unique: click stands in the table twice, and the count of arguments decides which entry
    // is meant.
    const char* name;
    // Shown in the help only and never used for parsing; empty when the event takes no arguments.
    const char* form;
    // Both bounds are inclusive and are checked before the handler runs, so a handler may index
    // its arguments up to minArgs without a test.
    qsizetype minArgs;
    qsizetype maxArgs;
    const char* help;
    // A plain function pointer, so the lambdas in the table cannot capture; the session reaches
    // them as a parameter.
    Result (*handle)(ReplaySession& session, const Args& args);
};

// Button 1 is left and 2 is right, as in the press event. The press has to come before the click,
// as with a real mouse.
Result ReplaySession::pressAndRelease(int button)
{
    m_frm->userPress(button);
    m_frm->userClick();
    return done();
}

// The name is resolved before anything is sent, so an unknown key leaves the game untouched. With
// both flags set the press goes first.
Result ReplaySession::key(const QString& name, bool down, bool up)
{
    const auto k = keyNamed(name);
    if (!k)
        return fail(QStringLiteral("unknown key"));
    if (down)
        m_frm->userKey(*k, true);
    if (up)
        m_frm->userKey(*k, false);
    return done();
}

QString ReplaySession::keyNames()
{
    QStringList names;
    for (const KeyName& k : kKeyNames)
        names << QLatin1String(k.name);
    return names.join(QStringLiteral(", "));
}

// To add an event, add an entry: perform() and grammar() both walk this table. Entries sharing a
// name need argument counts that do not overlap, since the first match wins. Handlers check their
// arguments before they act, so a refused event changes nothing in the game.
const ReplaySession::Event ReplaySession::kEvents[] = {
    {"wait", "MS", 1, 1, "advance the clock by MS milliseconds (a day at most), firing every tick due",
     [](ReplaySession& s, const Args& a) -> Result {
         // The limit itself is accepted: 86400000 passes and 86400001 is refused.
         const auto ms = number(a[0], 0, kMaxWaitMs);
         if (!ms)
             return fail(QStringLiteral("wait takes a whole number of milliseconds, at most %1 (a day)").arg(kMaxWaitMs));
         s.m_clock.advance(*ms);
         return done();
     }},
    {"click", "", 0, 0, "a left press and release on the message text",
     [](ReplaySession& s, const Args&) { return s.pressAndRelease(1); }},
    {"click", "help", 1, 1, "a click on the help that F1 shows, which closes it",
     [](ReplaySession& s, const Args& a) -> Result {
         // On the help over the picture area; nothing while it is not shown.
         if (a[0] != QLatin1String("help"))
             return unknown();
         s.m_frm->userClickHelp();
         return done();
     }},
    {"rclick", "", 0, 0, "a right press and release on the message text",
     [](ReplaySession& s, const Args&) { return s.pressAndRelease(2); }},
    {"press", "left|right", 1, 1, "a press only, no release",
     [](ReplaySession& s, const Args& a) -> Result {
         if (a[0] != QLatin1String("left") && a[0] != QLatin1String("right"))
             return unknown();
         s.m_frm->userPress(a[0] == QLatin1String("left") ? 1 : 2);
         return done();
     }},
    {"button", "N", 1, 1, "a click on action button N (0 sleep, 1 dig, 2 hide)",
     [](ReplaySession& s, const Args& a) -> Result {
         const auto n = number(a[0], 0, 2);
         if (!n)
             return fail(QStringLiteral("button takes 0, 1 or 2"));
         s.m_frm->userClickButton(int(*n));
         return done();
     }},
    {"key", "NAME", 1, 1, "a key pressed and let go; the key names are below",
     [](ReplaySession& s, const Args& a) { return s.key(a[0], true, true); }},
    {"keydown", "NAME", 1, 1, "a key pressed only (Ctrl is held this way)",
     [](ReplaySession& s, const Args& a) { return s.key(a[0], true, false); }},
    {"keyup", "NAME", 1, 1, "a key let go only",
     [](ReplaySession& s, const Args& a) { return s.key(a[0], false, true); }},
    {"wheel", "up|down", 1, 1, "the mouse wheel turned one notch",
     [](ReplaySession& s, const Args& a) -> Result {
         if (a[0] != QLatin1String("up") && a[0] != QLatin1String("down"))
             return unknown();
         s.m_frm->userWheel(a[0] == QLatin1String("up") ? 1 : -1);
         return done();
     }},
    {"random", "R...", 1, kAnyCount, "the next random draws take these values (0 <= R < 1)",
     [](ReplaySession& s, const Args& a) -> Result {
         // Collected first and handed over only when every word is good, so one bad number leaves
         // the values already waiting as they were.
         std::vector<double> values;
         for (const QString& word : a) {
             bool ok = false;
             const double r = word.toDouble(&ok);
             // Written as a negated range so that NaN, which fails every comparison, is refused as
             // well.
             if (!ok || !(r >= 0.0 && r < 1.0))
                 return fail(QStringLiteral("random takes numbers from 0 up to but not including 1"));
             values.push_back(r);
         }
         // This replaces values not yet drawn and does not append to them. After random 0.1 0.2
         // and one draw, random 0.5 drops the 0.2.
         s.m_random.give(std::move(values));
         return done();
     }},
    {"resize", "W H", 2, 2, "the user drags the window to an outer size of W x H twips (8192 pixels at most)",
     [](ReplaySession& s, const Args& a) -> Result {
         const double tpp = s.m_screen.twipsPerPixel();
         // The pixel limit expressed in twips: at 15 twips per pixel it is 8192 x 15 = 122880.
         const long long most = std::llround(kMaxWindowPixels * tpp);
         const auto wt = number(a[0], 0, most);
         const auto ht = number(a[1], 0, most);
         if (!wt || !ht)
             return fail(QStringLiteral("resize takes a width and a height in twips, each at most %1 (%2 pixels)")
                             .arg(most)
                             .arg(kMaxWindowPixels));
         // Twips become the nearest whole pixel: at 15 twips per pixel, 9607 / 15 = 640.47 gives
         // 640. An exact half goes to the even number under the default rounding mode.
         s.m_frm->userResize(QSize(int(std::nearbyint(*wt / tpp)), int(std::nearbyint(*ht / tpp))));
         return done();
     }},
    {"minimize", "", 0, 0, "the user minimises the window",
     [](ReplaySession& s, const Args&) {
         s.m_frm->userMinimize();
         return done();
     }},
    {"restore", "", 0, 0, "the user restores it",
     [](ReplaySession& s, const Args&) {
         s.m_frm->userRestore();
         return done();
     }},
    {"switch", "", 0, 0, "the user switches to another program and back",
     [](ReplaySession& s, const Args&) {
         s.m_frm->userSwitchAway();
         return done();
     }},
    {"snap", "PATH", 1, kAnyCount, "write a PNG of the window's client area",
     [](ReplaySession& s, const Args& a) -> Result {
         // The event was split at spaces, so a path containing them arrives as several words and
         // is joined again here.
         const QString path = a.join(QLatin1Char(' '));
         const QSize client = s.m_frm->clientSizePx();
         if (client.isEmpty())
             return fail(QStringLiteral("cannot snap: the window's client area is %1 x %2 pixels")
                             .arg(client.width())
                             .arg(client.height()));
         // The format is named outright, so the file is a PNG whatever its extension.
         QImageWriter writer(path, "PNG");
         if (!writer.write(s.m_frm->clientImage()))
             return fail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
         return done();
     }},
    {"close", "", 0, 0, "close the window; the last line is printed and the tool exits",
     [](ReplaySession& s, const Args&) {
         s.m_frm->userClose();
         // From here perform() refuses every event. The close event itself still gets its state
         // line, because apply() builds that afterwards.
         s.m_closed = true;
         return done();
     }},
};

QString ReplaySession::grammar()
{
    QString events;
    for (const Event& e : kEvents) {
        QString left = QLatin1String(e.name);
        if (*e.form != '\0')
            left += QLatin1Char(' ') + QLatin1String(e.form);
        // The negative width pads on the right to 18 characters, which lines up the help column; a
        // longer name and form would push its own help text out of line.
        events += QStringLiteral("  %1 %2\n").arg(left, -18).arg(QLatin1String(e.help));
    }
    return QStringLiteral(
               "usage: dorokan-replay [--seed N] [--screen WxH] [--dpi D] [--frame L,T,R,B] [--scale F] GAME_FOLDER\n"
               "                     [EVENTS_FILE]\n"
               "\n"
               "Plays the game in GAME_FOLDER (txt/, img/, bgm.wav) on a virtual clock and a virtual\n"
               "screen, reading one event a line from EVENTS_FILE or standard input, and prints one JSON\n"
               "state line at start and after every event. Blank lines and lines starting with # are skipped.\n"
               "With --scale F, Qt's pixels are F device pixels each (as Xft.dpi or QT_SCALE_FACTOR make them):\n"
               "the screen and the frame are in device pixels, and each state line adds \"device\", the window\n"
               "and the layout's areas in them.\n"
               "\n"
               "Events (only wait takes virtual time):\n")
           + events + QStringLiteral("\nKey names: %1\n").arg(keyNames());
}

// The order matters: perform the event, let Qt work off what it queued, then take the state, so
// the line shows the result of both. A refused event yields no state line, and any message texts
// recorded stay for the next one.
Expected<QString> ReplaySession::apply(const QString& event)
{
    const QStringList words = event.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto done = perform(words);
    // Qt's own events (deferred deletions, resize and paint bookkeeping) would pile up without
    // end, since the replay never enters an event loop.
    QCoreApplication::processEvents();
    if (!done)
        return fail(done.error());
    // The line echoes the event text as it was given, not the words it was split into.
    return stateLine(event);
}

Expected<std::monostate> ReplaySession::perform(const QStringList& words)
{
    if (words.isEmpty())
        return fail(QStringLiteral("empty event"));
    // Tested before the lookup, so after close even a misspelt event gets this answer.
    if (m_closed)
        return fail(QStringLiteral("the window is closed"));
    const Args args = words.mid(1);
    // The first entry that fits in name and count decides, and its error is returned as it is; no
    // later entry is tried.
    for (const Event& e : kEvents)
        if (words[0] == QLatin1String(e.name) && args.size() >= e.minArgs && args.size() <= e.maxArgs)
            return e.handle(*this, args);
    return unknown();
}
} // namespace dorokan

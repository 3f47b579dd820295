// The replay tool's state lines, parsed.
#include "tests/kit/state_line.h"

#include "tests/kit/json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace dorokan::test {

namespace {

// Turns one line of JSON text into a StateLine: parseStateLine reads each key through the helpers
// of json.h, and timerLine does so for the three nested timers.
TimerLine timerLine(const QJsonObject& s, const char* name)
{
    const QJsonObject t = timer(s, name);
    return TimerLine{flag(t, "enabled"), number(t, "interval")};
}

} // namespace

std::optional<StateLine> parseStateLine(const QString& line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    // An array is valid JSON too, so the second test refuses it; the lookups below need an object.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject s = doc.object();
    StateLine l;
    // A missing or non-numeric t becomes 0, and the cast drops any fraction, so 12.9 gives 12.
    l.t = qint64(s.value(QLatin1String("t")).toDouble());
    l.event = str(s, "event");
    l.caption = str(s, "caption");
    l.text = str(s, "text");
    l.mark = str(s, "mark");
    l.skip = flag(s, "skip");
    l.pageLines = number(s, "pageLines");
    l.panel = flag(s, "panel");
    l.open = str(s, "open");
    l.TimSay = timerLine(s, "TimSay");
    l.Tim = timerLine(s, "Tim");
    l.BgmTim = timerLine(s, "BgmTim");
    l.gauges = numbers(s, "gauges");
    l.bars = numbers(s, "bars");
    l.find = number(s, "find");
    l.dig = flag(s, "dig");
    l.picture = str(s, "picture");
    l.held = str(s, "held");
    l.messages = strings(s, "messages");
    l.window = numbers(s, "window");
    l.fontSize = s.value(QLatin1String("fontSize")).toDouble();
    // The mode and the play count sit one level down, in an object of their own.
    const QJsonObject music = object(s, "music");
    l.musicMode = str(music, "mode");
    l.musicPlays = number(music, "plays");
    l.backlog = number(s, "backlog");
    l.muted = flag(s, "muted");
    l.json = s;
    return l;
}

} // namespace dorokan::test

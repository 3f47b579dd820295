// One state line of the replay tool, parsed into its fields.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dorokan::test {

struct TimerLine {
    bool enabled = false;
    int interval = 0;
    bool operator==(const TimerLine&) const = default;
};

struct StateLine {
    qint64 t = 0;
    QString event;
    QString caption;
    QString text;
    QString mark;
    bool skip = false;
    int pageLines = 0;
    bool panel = false;
    QString open;
    TimerLine TimSay;
    TimerLine Tim;
    TimerLine BgmTim;
    std::vector<int> gauges;
    std::vector<int> bars;
    int find = 0;
    bool dig = false;
    QString picture;
    QString held;
    QStringList messages;
    std::vector<int> window; // left, top, width, height in twips
    double fontSize = 0;
    QString musicMode;
    int musicPlays = 0;
    int backlog = 0; // pages back; 0 when the backlog is not shown
    bool muted = false;
    // The whole object, for what a caller reads by key.
    QJsonObject json;
};

// nullopt when the line is not one JSON object.
std::optional<StateLine> parseStateLine(const QString& line);

} // namespace dorokan::test
